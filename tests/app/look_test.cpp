// Pictures of the program for a look by eye, at 1024 x 768 and 1920 x 1080: the splash, the
// patient, examination and measurement pages empty and filled, the browser previewing a
// dynamic measurement, and each small window. Written as PNG files into $ORVO_LOOK_SHOTS (kept)
// or a temporary folder; the test checks that each picture was made and is not blank, and that
// no label's text is cut.
#include "Recording.h"

#include "DbImportWizard.h"
#include "Define.h"
#include "Export.h"
#include "Import.h"
#include "Forms.h"
#include "Iso.h"
#include "Load.h"
#include "OptionsDialog.h"

#include <orvo/platform/ColorSwatch.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <orvo/platform/DataControls.h>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <orvo/platform/FileNameEdit.h>
#include <QWindow>

#include <tuple>

using namespace orvo99;
using namespace orvo99::test;

namespace {

QString shotsDir()
{
    static QTemporaryDir tmp;
    const QString env = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    const QString d = env.isEmpty() ? tmp.path() : env;
    QDir().mkpath(d);
    return d;
}

void shoot(QWidget* w, const QString& name)
{
    w->show();
    waitFor([&] { return w->isVisible(); }, 2000);
    QCoreApplication::processEvents();
    const QImage img = w->grab().toImage();
    ASSERT_FALSE(img.isNull()) << name.toStdString();
    ASSERT_TRUE(img.save(shotsDir() + "/" + name + ".png")) << name.toStdString();
    // Not blank: more than one colour.
    const QRgb first = img.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < img.height() && !varied; y += 3)
        for (int x = 0; x < img.width() && !varied; x += 3)
            varied = img.pixel(x, y) != first;
    EXPECT_TRUE(varied) << name.toStdString();
    // Every visible label shows its whole text.
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(w) || l->text().isEmpty() || l->wordWrap() || !l->pixmap().isNull())
            continue;
        EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text().remove('&')) - 2)
            << name.toStdString() << ": " << l->text().toStdString();
    }
}

class LookTest : public StartedTest {};

TEST_F(LookTest, PagesAndWindows)
{
    for (QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
        m->setWindowState(Qt::WindowNoState);
        m->resize(size);
        shoot(p.about.get(), "about");
        for (int page : {1, 2, 3}) {
            m->showPage(page);
            shoot(m, QString("page%1_filled_%2").arg(page).arg(tag));
        }
        TfmLoad load(p.data.get());
        load.dbgExamenCellClick(0);
        for (int r = 0; r < load.measures->rowCount(); ++r)
            if (load.measures->data(load.measures->index(r, 1), Qt::DisplayRole).toString() == "D")
                load.dbgMesureCellClick(r);
        shoot(&load, "browser_dynamic");
        load.hide();
    }
    // Empty pages: no patient.
    answerConfirm(orvo::platform::mrOk);
    m->showPage(1);
    m->B_DeleteClick(1);
    for (QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        m->resize(size);
        for (int page : {1, 2, 3}) {
            m->showPage(page);
            shoot(m, QString("page%1_empty_%2x%3").arg(page).arg(size.width()).arg(size.height()));
        }
    }
    TF_Confirm* c = F_Confirm();
    c->labMsg->setText("Voulez-vous supprimer ce patient, les examens et les mesures associés ?");
    c->adjustSize();
    shoot(c, "confirm");
    c->hide();
    TfmInputBox* in = fmInputBox();
    in->setWindowTitle("Professions");
    in->label->setText("Nom");
    shoot(in, "inputbox");
    in->hide();
    shoot(fmNewPres(), "newpres");
    fmNewPres()->hide();
    TfmType* t = new TfmType;
    shoot(t, "type");
    t->close();
    shoot(F_Iso(), "iso");
    F_Iso()->hide();
    TfmDisplay* d = TfmDisplay::Show("Mise à jour de la base de données ... Patientez S.V.P.");
    shoot(d, "wait");
    TfmDisplay::CloseIt();
}

// The measurement page during the live display, the detail page of each kind, the comparison
// page in two and four frames, and a frame in the middle of an animation.
class LookShowTest : public RecordingTest {};

TEST_F(LookShowTest, MeasurementsShown)
{
    m->setWindowState(Qt::WindowNoState);
    // The comparison page on a small screen: two static slots with their result columns, and
    // four frames of which two are empty; the window keeps the screen's size.
    m->resize(800, 600);
    m->show();
    ASSERT_TRUE(waitFor([this] { return m->windowHandle() && m->windowHandle()->isExposed(); }));
    m->showPage(5);
    m->B_Comp2->click();
    for (auto [slot, id] : {std::pair{1, stat}, std::pair{2, post}}) {
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", id));
        M->CurrentSlot = uint8_t(slot);
        m->ChangeMesure();
    }
    QCoreApplication::processEvents();
    shoot(m, "compare2_results_800x600");
    EXPECT_LE(m->width(), 800);
    EXPECT_LE(m->height(), 600);
    // Nothing of the result columns overlaps: each field lies inside its column, apart from the others.
    for (QWidget* column : {static_cast<QWidget*>(m->panCompLeft), static_cast<QWidget*>(m->panCompRight)}) {
        QList<QRect> taken;
        for (QWidget* w : column->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(column))
                continue;
            const QRect r = w->geometry();
            EXPECT_TRUE(column->rect().contains(r)) << w->objectName().toStdString();
            for (const QRect& t : taken)
                EXPECT_FALSE(t.intersects(r)) << w->objectName().toStdString();
            taken << r;
        }
    }
    EXPECT_FALSE(m->panCompLeft->geometry().intersects(m->panCompRight->geometry()));
    m->B_Comp4->click();
    QCoreApplication::processEvents();
    shoot(m, "compare4_empty_800x600");
    EXPECT_LE(m->width(), 800);
    M->Clear(1);
    M->Clear(2);
    // The detail page of each kind on the small screen, the posture with the most results: the
    // window keeps the screen's size and every result field is shown whole inside the window,
    // apart from the others.
    for (auto [id, name, fields] : {std::tuple{post, "posture", 20}, std::tuple{dyn, "dynamic", 5}}) {
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", id));
        M->CurrentSlot = 1;
        m->showPage(4);
        m->ChangeMesure();
        QCoreApplication::processEvents();
        EXPECT_EQ(m->P_DataPosturo->isVisibleTo(m), id == post);
        shoot(m, QString("detail_%1_800x600").arg(name));
        EXPECT_LE(m->width(), 800) << name;
        EXPECT_LE(m->height(), 600) << name;
        QList<QRect> taken;
        for (QLineEdit* e : m->panDetailResults->findChildren<QLineEdit*>()) {
            if (!e->isVisibleTo(m))
                continue;
            const QRect r(e->mapTo(m, QPoint(0, 0)), e->size());
            EXPECT_TRUE(m->rect().contains(r)) << name << ": " << e->objectName().toStdString();
            for (const QRect& t : taken)
                EXPECT_FALSE(t.intersects(r)) << name << ": " << e->objectName().toStdString();
            taken << r;
        }
        EXPECT_GE(taken.size(), fields) << name;
    }

    for (QSize size : {QSize(1024, 768), QSize(1920, 1080)}) {
        const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
        m->resize(size);
        m->show();
        ASSERT_TRUE(waitFor([this] { return m->windowHandle() && m->windowHandle()->isExposed(); }));

        // Live display: taken from the library's loop, then cancelled.
        m->showPage(3);
        chooseKind(0);
        int turns = 0;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (!m->Acquiring() || !m->B_Mes_OK->isEnabled() || ++turns < 10)
                return;
            t.stop();
            shoot(m, "live_" + tag);
            m->B_Mes_Cancel->click();
        });
        t.start(5);
        m->B_Mes_New->click();
        EXPECT_GE(turns, 10);

        for (auto [id, name] : {std::pair{stat, "static"}, std::pair{dyn, "dynamic"}, std::pair{post, "posture"}}) {
            ASSERT_TRUE(d().tMes.Locate("FK_DAT", id));
            m->showPage(4);
            m->ChangeMesure();
            QCoreApplication::processEvents();
            shoot(m, QString("detail_%1_%2").arg(name, tag));
            // Everything fits the screen: the page does not make the window grow.
            EXPECT_LE(m->height(), size.height()) << name;
        }
        // The dynamic pair and the posture in two frames, then four frames.
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", dyn));
        m->showPage(5);
        m->B_Comp2->click();
        M->CurrentSlot = 1;
        m->ChangeMesure();
        QCoreApplication::processEvents();
        shoot(m, "compare2_" + tag);
        m->B_Comp4->click();
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", post));
        M->CurrentSlot = 3;
        m->ChangeMesure();
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", stat));
        M->CurrentSlot = 4;
        m->ChangeMesure();
        m->P_CompClick(m->P_GB);
        QCoreApplication::processEvents();
        shoot(m, "compare4_" + tag);

        // Mid-animation on the detail page: stopped at a frame the timer reached.
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", post));
        m->showPage(4);
        m->ChangeMesure();
        m->TT_Timer.setInterval(5);
        m->B_Animer->click();
        ASSERT_TRUE(waitFor([this] { return M->CurrentImage[1] >= 5; }));
        m->B_Animer->click();
        shoot(m, "animation_" + tag);
    }
}

TEST_F(LookTest, OptionPages)
{
    TfmOptions* o = p.options.get();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->size(), QSize(439, 484));
    const char* names[] = {"options_generales", "options_couleurs", "options_utilisateurs", "options_sauvegarde"};
    for (int i = 0; i < 4; ++i) {
        o->TBOptions->setCurrentIndex(i);
        shoot(o, names[i]);
        // Check boxes and radio buttons show their whole text too.
        for (QAbstractButton* b : o->TBOptions->currentWidget()->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(o) || b->text().isEmpty())
                continue;
            EXPECT_GE(b->width(), b->sizeHint().width() - 2) << names[i] << ": " << b->text().toStdString();
        }
    }
    // The swatches of a row share their top edge and size.
    for (const QList<int>& row : {QList<int>{1, 2, 10, 20}, QList<int>{24, 23}, QList<int>{0, 27}, QList<int>{31}}) {
        const QRect first = o->Shape[size_t(row[0])]->geometry();
        for (int n : row) {
            const QRect r = o->Shape[size_t(n)]->geometry();
            EXPECT_EQ(r.top(), first.top()) << n;
            EXPECT_EQ(r.size(), first.size()) << n;
        }
    }
    o->hide();
    // The menus as they drop down.
    for (QMenu* menu : {m->mnuFichiers, m->mnuUtilitaires, m->mnuStatistiques, m->mnuConfiguration, m->mnuAide}) {
        menu->popup(m->mapToGlobal(QPoint(0, 0)));
        shoot(menu, "menu_" + menu->title().remove('&'));
        menu->hide();
    }
}

} // namespace

// The archive wizards' pages, the database import's pages and the coupling's deletion question.
TEST_F(LookTest, ArchiveImportAndCouplingWindows)
{
    {
        TfmExport w(m);
        shoot(&w, "export_patient");
        w.btPatNextClick();
        w.dbgExa->toggleCell(0, 0);
        shoot(&w, "export_examen");
        w.btExaNextClick();
        shoot(&w, "export_destination");
        w.close();
    }
    {
        TfmImport w(m);
        w.SrceFile->setText(AppDir + "DUPONT_Jean.ORV");
        shoot(&w, "import");
        w.close();
    }
    {
        QTemporaryDir src;
        ASSERT_EQ(QProcess::execute(binDir() + "/orvo-newdb", {src.path() + "/base"}), 0);
        addPatient(src.path() + "/base", "LEROY", 2, 1);
        TfmDbImport w(m);
        w.setFolder(src.path() + "/base");
        shoot(&w, "dbimport_intro");
        w.btNextIntroClick();
        shoot(&w, "dbimport_contents");
        w.btNextImportClick();
        shoot(&w, "dbimport_done");
        w.btClose->click();
    }
    TF_Confirm* c = F_Confirm();
    c->labMsg->setText("Supprimer le patient DUPONT JEAN et ses 2 examen(s) ?");
    shoot(c, "coupling_delete_question");
    c->hide();
}

