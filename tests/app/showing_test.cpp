// Showing measurements: the detail page of each kind, image steps and the animation, display
// modes and feet, the display keys, and what is refused while the library records.
#include "Recording.h"
#include "Looks.h"

#include "Define.h"
#include "Iso.h"
#include "Load.h"
#include "Options.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/ZCodec.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QSpinBox>
#include <orvo/platform/DataControls.h>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QLineEdit>
#include <QTabBar>
#include <QToolButton>
#include <QToolBar>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <sqlite3.h>

#include <QFile>
#include <QSet>

#include <optional>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class ShowTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        // The panels are painted as the operator sees them.
        m->setWindowState(Qt::WindowNoState);
        m->resize(1024, 768);
        m->show();
        ASSERT_TRUE(waitFor([this] { return m->windowHandle() && m->windowHandle()->isExposed(); }));
    }
    TF_Data& d() { return *p.data; }
    // Makes the measurement of acquisition id current and shows it on page.
    void show(int id, int page = 4)
    {
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", id));
        m->showPage(page);
        m->ChangeMesure();
    }
    // A posture measurement whose frames are all alike: its path has no surface.
    int addStillPosture()
    {
        const int acq = addAcquisition(folder->data(), 2, 10);
        QByteArray frame(256, '\0');
        for (int r = 3; r < 13; ++r)
            for (int c = 4; c < 12; ++c)
                frame[r * 16 + c] = char(90);
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        EXPECT_TRUE(t.Locate("ID_Acq", acq));
        t.Edit();
        t.FieldByName("Data")->setBytes(frame.repeated(11));
        t.Post();
        d().tMes.Append();
        d().tMes.FieldByName("FK_EXA")->setAsInteger(pat.exams[0]);
        d().tMes.FieldByName("FK_DAT")->setAsInteger(acq);
        d().tMes.FieldByName("TYPE")->setAsString("P");
        d().tMes.Post();
        return acq;
    }
    static double num(QLineEdit* e) { return e->text().trimmed().replace(',', '.').toDouble(); }
};

TEST_F(ShowTest, DetailPageOfEachKind)
{
    struct Case { const char* name; int* id; bool time, quarters, posture, nav; };
    const Case cases[] = {
        {"static", &stat, false, true, false, false},
        {"dynamic", &dyn, true, false, false, true},
        {"posture", &post, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(*c.id);
        ASSERT_EQ(M->Id[1], *c.id);
        EXPECT_EQ(m->panTime->isVisibleTo(m->TS_Detail), c.time);
        EXPECT_EQ(m->P_DataLeftTop->isVisibleTo(m->TS_Detail), c.quarters);
        EXPECT_EQ(m->P_DataRightBottom->isVisibleTo(m->TS_Detail), c.quarters);
        EXPECT_EQ(m->P_DataPosturo->isVisibleTo(m->TS_Detail), c.posture);
        EXPECT_EQ(m->TB_Nav->isVisibleTo(m), c.nav);
        EXPECT_FALSE(m->T_SurfaceT->text().isEmpty());
        EXPECT_GT(num(m->T_PMax), 0);
        if (c.time) {
            EXPECT_EQ(m->edTime->text(), QString("%1/%2").arg(OVGetTime(*c.id, 1)).arg(M->Duration[1]));
        }
        if (c.quarters) {
            // On sensors of whole square centimetres the foot's surface is its front and back part.
            EXPECT_NEAR(num(m->T_GTS), num(m->T_GHS) + num(m->T_GBS), 0.11);
            EXPECT_NEAR(num(m->T_DTS), num(m->T_DHS) + num(m->T_DBS), 0.11);
            EXPECT_GT(num(m->T_GTS) + num(m->T_DTS), 0);
        }
        if (c.posture) {
            // L/S is "#" only when the path has no surface.
            EXPECT_EQ(m->edLS->text() == "#", num(m->EdSurf) == 0) << m->EdSurf->text().toStdString();
        }
        // The note's first line, and the note panel with it.
        EXPECT_EQ(m->ed_Note->text(), QString("note %1").arg(M->Kind[1]));
        EXPECT_TRUE(m->pnlNote->isVisibleTo(m->TS_Detail));
        EXPECT_TRUE(m->windowTitle().startsWith("Orvo 99 - DUPONT Jean 70,0 Kg - "));
    }
    // The posture fields belong to the detail page only.
    show(post, 3);
    EXPECT_FALSE(m->P_DataPosturo->isVisibleTo(m->TS_Detail));
}

// "Curseur", the pressure under the mouse, belongs to the picture it was read from: another
// measurement, another image or foot, or a framing edit empties it until the mouse moves again.
TEST_F(ShowTest, CursorValueBelongsToThePictureItWasReadFrom)
{
    QWidget* panel = m->P_Detail;
    // Moves the mouse over the panel until a pressure above 0 shows.
    auto point = [&] {
        for (int y = panel->height() / 5; y < 4 * panel->height() / 5; y += 3)
            for (int x = panel->width() / 5; x < 4 * panel->width() / 5; x += 3) {
                QMouseEvent move(QEvent::MouseMove, QPointF(x, y), panel->mapToGlobal(QPointF(x, y)), Qt::NoButton,
                                 Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(panel, &move);
                if (num(m->edVal) > 0)
                    return true;
            }
        return false;
    };
    auto emptied = [&] { return waitFor([&] { return m->edVal->text().isEmpty(); }); };
    struct Step { const char* what; int shown; std::function<void()> change; };
    const Step steps[] = {
        {"a static measurement after a walk", dyn, [&] { show(stat); }},
        {"a posture after a static", stat, [&] { show(post); }},
        {"the next image", post, [&] { m->B_GoNext->click(); }},
        {"the right foot of a walk", dyn, [&] { m->B_RightFoot->click(); }},
        {"a framing edit", stat, [&] { m->findChild<QToolButton*>("B_MoveDown")->click(); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        show(s.shown);
        ASSERT_TRUE(point());
        const QString read = m->edVal->text();
        s.change();
        EXPECT_TRUE(emptied()) << "still " << read.toStdString();
        // The picture repainted keeps a value read from it.
        ASSERT_TRUE(point());
        panel->repaint();
        EXPECT_FALSE(m->edVal->text().isEmpty());
    }
}

TEST_F(ShowTest, StillTraceAndLengthPerSurface)
{
    // A trace that never moves: no length, a surface of one column.
    const int still = addStillPosture();
    show(still);
    ASSERT_EQ(M->Kind[1], 2);
    EXPECT_EQ(num(m->edLong), 0);
    EXPECT_EQ(num(m->EdSurf), 1);
    EXPECT_EQ(num(m->edLS), 0);
    EXPECT_FALSE(m->pnlNote->isVisibleTo(m->TS_Detail));   // no note
    // Length per surface: "#" when there is no surface to divide by.
    struct Case { double length, surface; const char* text; };
    const Case cases[] = {{120, 0, "#"}, {0, 0, "#"}, {120, 40, "3,0"}, {0, 1, "0,0"}};
    for (const Case& c : cases)
        EXPECT_EQ(TfmOrvoMain::LengthPerSurfaceText("%3.1f", c.length, c.surface), c.text) << c.length << "/" << c.surface;
}

TEST_F(ShowTest, EmptySlotClearsThePanelAndComputesNothing)
{
    show(stat);
    M->Clear(1);
    m->T_SurfaceT->setText("from before");
    m->showPage(4);
    // no result computed, and none of the measurement shown before left
    EXPECT_EQ(m->T_SurfaceT->text(), "");
    const QImage shot = m->P_Detail->grab().toImage();
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            ASSERT_EQ(shot.pixel(x, y), first) << x << "," << y;
}

// A measurement whose acquisition row was lost (a damaged page) says that its recording cannot
// be read, once, instead of an empty page without a word; another measurement shows as before.
TEST_F(ShowTest, AMeasurementWhoseRecordingIsLostSaysSo)
{
    {
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("ID_Acq", dyn));
        t.Delete();
    }
    show(stat);
    dialogs.clear();
    show(dyn);
    EXPECT_LT(M->Id[1], 1);
    ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
    const QString said = messages()[0];
    EXPECT_TRUE(said.startsWith("La mesure de 09:01:00 du ")) << said.toStdString();
    EXPECT_TRUE(said.contains(QString("ne peut pas être affichée : son enregistrement (acquisition n° %1 de la table Data.DB) "
                                      "est introuvable ou illisible")
                                  .arg(dyn)))
        << said.toStdString();
    // shown again (another page): said once
    show(dyn, 3);
    EXPECT_EQ(messages().size(), 1);
    show(stat);
    EXPECT_EQ(M->Id[1], stat);
    EXPECT_EQ(messages().size(), 1);
    // back to it after another measurement: said again
    show(dyn);
    EXPECT_EQ(messages().size(), 2);
}

// Overflow pages of the acquisitions' table, from SQLite's dbstat table.
QSet<int> overflowPages(const QString& path)
{
    QSet<int> pages;
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name='Data' AND pagetype='overflow'", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        pages.insert(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return pages;
}

// A recording whose page of Data.DB fails when it is read (an overflow page whose link points
// past the file), or a recording marked compressed whose stream fails its check (a damaged page
// that SQLite reads without an error; the library answers -3 and draws nothing), is damage of
// the table, not a recording that cannot be found: the operator is told the table is damaged and
// will be checked at the next start, the log has its engine-error record, and the table is named
// for that check.
TEST_F(ShowTest, ARecordingOnADamagedPageMarksTheTableForItsCheck)
{
    const QString path = folder->data() + "/Data.DB";
    struct Case {
        const char* what;
        std::function<void(int acq, const QSet<int>& pages)> damage;
    };
    const Case cases[] = {
        {"an overflow page's link past the file",
         [&](int, const QSet<int>& its) {
             ASSERT_GE(its.size(), 2);
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.seek(qint64(*std::min_element(its.begin(), its.end()) - 1) * 4096);
             f.write(QByteArray("\x7f\xff\xff\x00", 4));   // the link to the next page, past the file
         }},
        {"a compressed recording with one byte changed",
         [&](int acq, const QSet<int>&) {
             dbe::Table t(folder->data(), "Data.DB");
             t.Open();
             ASSERT_TRUE(t.Locate("ID_Acq", acq));
             QByteArray z = orvo::common::zCompress(t.FieldByName("Data")->AsBytes());
             z[z.size() / 2] = char(z[z.size() / 2] ^ 0x04);
             t.Edit();
             t.FieldByName("Data")->setBytes(z);
             t.FieldByName("ZIPPED")->setAsInteger(1);
             t.Post();
             t.Close();
             EXPECT_EQ(OVLoadData(acq, nullptr, 0), -3);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder->data() + "/TABLECHECK.TXT");
        QFile::remove(folder->dir() + "DBERROR.TXT");
        const QSet<int> before = overflowPages(path);
        const int big = addMeasure(2, 60);   // 61 images of 256 bytes: its recording spills over pages
        QSet<int> its = overflowPages(path);
        its.subtract(before);
        c.damage(big, its);
        d().tMes.Refresh();
        show(stat);
        dialogs.clear();
        show(big);
        EXPECT_LT(M->Id[1], 1);
        ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
        const QString said = messages()[0];
        EXPECT_TRUE(said.contains(QString("la table Data.DB est endommagée à l'endroit de son enregistrement (acquisition n° %1)")
                                      .arg(big)))
            << said.toStdString();
        QFile marks(folder->data() + "/TABLECHECK.TXT");
        ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
        EXPECT_EQ(marks.readAll().trimmed(), QByteArray("Data.DB"));
        QFile log(folder->dir() + "DBERROR.TXT");
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(log.readAll());
        EXPECT_TRUE(text.contains(QString("reading acquisition %1 - the table will be checked and repaired at the next start").arg(big)))
            << text.toStdString();
    }
}

TEST_F(ShowTest, StepsWrapThroughTheSummaryImage)
{
    show(post);
    ASSERT_EQ(M->ImageCount[1], 10);
    struct Step { QToolButton* button; int image; };
    const Step steps[] = {{m->B_GoFirst, 1}, {m->B_GoPrev, 11}, {m->B_GoNext, 1}, {m->B_GoNext, 2},
                          {m->B_GoLast, 11}, {m->B_GoNext, 1},  {m->B_GoPrev, 11}, {m->B_GoPrev, 10}};
    for (const Step& s : steps) {
        s.button->click();
        EXPECT_EQ(M->CurrentImage[1], s.image) << s.button->objectName().toStdString();
        EXPECT_TRUE(m->edTime->text().startsWith(QString::number(OVGetTime(post, uint16_t(s.image))) + "/"));
    }
    // A dynamic pair steps together; "G" puts the partner one further.
    show(dyn);
    m->B_GoLast->click();
    EXPECT_EQ(M->CurrentImage[1], 7);
    EXPECT_EQ(M->CurrentImage[2], 8);
    m->B_GoNext->click();
    EXPECT_EQ(M->CurrentImage[1], 1);
    EXPECT_EQ(M->CurrentImage[2], 1);
}

TEST_F(ShowTest, AnimationRunsForwardAndBackward)
{
    EXPECT_EQ(m->TT_Timer.timerType(), Qt::PreciseTimer);
    m->TT_Timer.setInterval(5);
    show(post);
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        // The step buttons give the direction.
        (forward ? m->B_GoNext : m->B_GoPrev)->click();
        QList<int> seen{M->CurrentImage[1]};
        // Every tick, after the window's own handling.
        QMetaObject::Connection tick = QObject::connect(&m->TT_Timer, &QTimer::timeout, [&] { seen << M->CurrentImage[1]; });
        m->B_Animer->click();
        ASSERT_TRUE(m->TT_Timer.isActive());
        EXPECT_TRUE(waitFor([&] { return seen.size() >= 15; }));
        QObject::disconnect(tick);
        m->B_Animer->click();
        EXPECT_FALSE(m->TT_Timer.isActive());
        for (int i = 1; i < seen.size(); ++i) {
            const int step = (seen[i] - seen[i - 1] + 11) % 11;   // 11 images with the summary
            EXPECT_EQ(step, forward ? 1 : 10) << seen[i - 1] << " -> " << seen[i];
        }
    }
    // A display mode button stops it.
    m->B_Animer->click();
    m->B_Iso_Det->click();
    EXPECT_FALSE(m->TT_Timer.isActive());
}

TEST_F(ShowTest, DisplayModesWithTheIsoWindowAndBothFeet)
{
    show(dyn);
    TF_Iso* iso = F_Iso();
    ASSERT_NE(iso, nullptr);
    M->SetIso(1, 80, 60, 40);
    struct Mode { QToolButton* button; int mode; bool iso; };
    const Mode modes[] = {{m->B_Iso_Det, 2, true}, {m->B_Trace_Det, 3, false}, {m->B_PC_Det, 4, false},
                          {m->B_Iso_Det, 2, true}, {m->B_Normal_Det, 1, false}};
    for (const Mode& c : modes) {
        c.button->click();
        EXPECT_EQ(M->DisplayMode[1], c.mode);
        EXPECT_EQ(iso->isVisible(), c.iso) << c.mode;
        if (c.iso) {
            EXPECT_EQ(iso->seIso2->value(), 60);
        }
    }
    // Feet: the right foot of the pair on the detail page, and back.
    EXPECT_TRUE(m->B_LeftFoot->isChecked());
    EXPECT_TRUE(m->B_RightFoot->isVisibleTo(m));
    m->B_RightFoot->click();
    EXPECT_EQ(M->Foot[1], 2);
    m->B_LeftFoot->click();
    EXPECT_EQ(M->Foot[1], 1);
    // A new measurement comes back to "Normal" and hides the iso window.
    m->B_Iso_Det->click();
    show(stat);
    EXPECT_TRUE(m->B_Normal_Det->isChecked());
    EXPECT_FALSE(iso->isVisible());
    EXPECT_FALSE(m->B_RightFoot->isVisibleTo(m));
}

TEST_F(ShowTest, LineBoxesOfBothPagesStayEqual)
{
    show(dyn);
    EXPECT_TRUE(m->cbGaitLine->isEnabled());
    m->cbMaxLine->click();
    EXPECT_TRUE(m->cbMaxLine2->isChecked());
    m->cbGaitLine2->click();
    EXPECT_FALSE(m->cbGaitLine->isChecked());
    show(stat);
    EXPECT_FALSE(m->cbGaitLine->isEnabled());
}

TEST_F(ShowTest, DetailAndMeasurementPagesMakeSlotOneCurrent)
{
    ASSERT_TRUE(load(3, post));
    show(stat, 5);
    M->CurrentSlot = 3;
    m->showPage(4);
    EXPECT_EQ(M->CurrentSlot, 1);
    m->B_GoNext->click();   // static: acts on slot 1 (a single image), not on slot 3
    EXPECT_EQ(M->CurrentImage[3], 1);
    M->CurrentSlot = 3;
    m->showPage(3);
    EXPECT_EQ(M->CurrentSlot, 1);
}

TEST_F(ShowTest, DisplayKeysWhateverHasTheFocus)
{
    struct Key { int page; QChar key; bool TfmOrvoMain::*flag; bool consumed; };
    const Key keys[] = {
        {3, '+', &TfmOrvoMain::CentreLinesOption, true}, {3, '-', &TfmOrvoMain::MeasureToeLines, true},
        {3, '/', &TfmOrvoMain::MeasureAngleLines, true}, {3, '*', &TfmOrvoMain::PercentOption, true},
        {4, '-', &TfmOrvoMain::DetailToeLines, false},   {4, '/', &TfmOrvoMain::DetailAngleLines, false},
        {5, '*', &TfmOrvoMain::PercentOption, false},    {5, '+', &TfmOrvoMain::CentreLinesOption, false},
    };
    show(stat);
    m->activateWindow();
    // A control of the page that has the focus.
    auto focused = [this](QWidget* page) {
        auto* edit = new QLineEdit(page);
        edit->show();
        edit->setFocus();
        EXPECT_TRUE(waitFor([edit] { return edit->hasFocus(); }));
        return edit;
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string(1, char(k.key.unicode())) + " on page " + std::to_string(k.page));
        m->showPage(k.page);
        QLineEdit* edit = focused(m->PC_PAGE->currentPage());
        const bool before = m->*k.flag;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(k.key));
        QCoreApplication::sendEvent(edit, &press);
        EXPECT_NE(m->*k.flag, before);
        EXPECT_EQ(edit->text().isEmpty(), k.consumed);
        delete edit;
    }
    // "*" means nothing on the detail page; "." there switches the colour legend.
    m->showPage(4);
    QLineEdit* edit = focused(m->TS_Detail);
    const bool percent = m->PercentOption, legend = Options().cbSample;
    for (QChar c : {QChar('*'), QChar('.')}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(m->PercentOption, percent);
    EXPECT_EQ(Options().cbSample, !legend);
    EXPECT_EQ(m->dpSample->isVisibleTo(m->TS_Detail), !legend);
    // The options' box follows, so the end of the program stores the switch as it was left.
    if (QCheckBox* box = TfmOrvoMain::OptionsLegendBox()) {
        EXPECT_EQ(box->isChecked(), !legend);
    }
    delete edit;
}

// ---- comparison page

class CompareTest : public ShowTest {
protected:
    void SetUp() override
    {
        ShowTest::SetUp();
        if (HasFatalFailure())
            return;
        other = addPatient(folder->data(), "ZORRO", 1, 1);
        d().tPat.Refresh();
        ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    }
    // Loads the measurement of acquisition id of patient pk into slot s, as a search would.
    void put(int s, int pk, int id)
    {
        ASSERT_TRUE(d().tPat.Locate("PK_PAT", pk));
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", id));
        M->CurrentSlot = uint8_t(s);
        m->ChangeMesure();
        ASSERT_EQ(M->Id[s], id);
    }
    static QMouseEvent mouse(QEvent::Type type, QWidget* w, QPoint global, Qt::MouseButton b, Qt::MouseButtons bs)
    {
        return QMouseEvent(type, QPointF(w->mapFromGlobal(global)), QPointF(global), b, bs, Qt::NoModifier);
    }
    void click(QWidget* w)
    {
        const QPoint g = w->mapToGlobal(w->rect().center());
        QMouseEvent press = mouse(QEvent::MouseButtonPress, w, g, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::sendEvent(w, &press);
        QMouseEvent release = mouse(QEvent::MouseButtonRelease, w, g, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::sendEvent(w, &release);
    }
    // Press on from, move past the drag distance to the middle of to, release there.
    void drag(QWidget* from, QWidget* to)
    {
        const QPoint a = from->mapToGlobal(from->rect().center());
        const QPoint b = to->mapToGlobal(to->rect().center());
        QMouseEvent press = mouse(QEvent::MouseButtonPress, from, a, Qt::LeftButton, Qt::LeftButton);
        QCoreApplication::sendEvent(from, &press);
        QMouseEvent move = mouse(QEvent::MouseMove, from, b, Qt::NoButton, Qt::LeftButton);
        QCoreApplication::sendEvent(from, &move);
        QMouseEvent release = mouse(QEvent::MouseButtonRelease, from, b, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::sendEvent(from, &release);
    }
    int currentPatient() { return d().tPat.FieldByName("PK_PAT")->AsInteger(); }
    int currentMeasure() { return d().tMes.FieldByName("PK_MES")->AsInteger(); }
    PatientRows other;
};

TEST_F(CompareTest, LayoutOfTwoAndFourFramesFollowsTheWindowSize)
{
    show(stat, 5);
    struct Size { int w, h; };
    const Size sizes[] = {{1024, 768}, {1920, 1080}, {640, 900}, {420, 260}, {180, 140}};
    for (bool four : {false, true}) {
        (four ? m->B_Comp4 : m->B_Comp2)->click();
        for (const Size& z : sizes) {
            SCOPED_TRACE(QString("%1 frames at %2x%3").arg(four ? 4 : 2).arg(z.w).arg(z.h).toStdString());
            m->resize(z.w, z.h);
            QCoreApplication::processEvents();
            QWidget* area = m->P_GH->parentWidget();
            const int W = area->width() / 2;
            const int size = m->P_GH->width();
            // Square panels, never a negative size, side by side 10 pixels apart around the middle.
            EXPECT_GE(size, 0);
            for (QWidget* p : {m->P_GH, m->P_DH})
                EXPECT_EQ(p->size(), QSize(size, size));
            EXPECT_EQ(m->P_DH->x(), m->P_GH->x() + size + 10);
            EXPECT_EQ(m->P_DH->y(), m->P_GH->y());
            EXPECT_NEAR((m->P_GH->x() + m->P_DH->x() + size) / 2.0, W - 10, 1);
            EXPECT_EQ(m->P_GB->isVisible(), four);
            EXPECT_EQ(m->P_DB->isVisible(), four);
            EXPECT_EQ(m->panComp_Det->isVisible(), !four);
            EXPECT_EQ(m->B_Clear1->isVisible(), four);
            if (four) {
                EXPECT_EQ(m->P_GB->geometry(), QRect(m->P_GH->x(), m->P_GH->y() + size + 10, size, size));
                EXPECT_EQ(m->P_DB->geometry(), QRect(m->P_DH->x(), m->P_GB->y(), size, size));
                EXPECT_EQ(m->B_Clear1->geometry().right() + 1 + 5, m->P_GB->x());
                EXPECT_EQ(m->B_Clear1->geometry().bottom(), m->P_GB->geometry().bottom());
                EXPECT_EQ(m->B_Clear2->x(), m->P_DB->geometry().right() + 1 + 5);
            } else if (z.h > 400) {
                // Vertically centred in the area under the bar.
                const int below = area->height() - m->P_GH->geometry().bottom();
                EXPECT_NEAR(m->P_GH->y() - 30, below, 40);
            }
            // The frame surrounds slot 1's panel.
            EXPECT_EQ(m->SH_Select->geometry(), QRect(m->P_GH->x() - 5, m->P_GH->y() - 5, size + 10, size + 10));
        }
    }
}

TEST_F(CompareTest, DynamicPairSpansTwoPanelsAndResultColumns)
{
    show(dyn, 5);
    m->B_Comp2->click();
    // The panels take their size and paint once the page is laid out.
    ASSERT_TRUE(waitFor([this] { return !m->ed_Surf_Right->text().isEmpty(); }));
    const int size = m->P_GH->width();
    EXPECT_EQ(M->Id[2], dyn);
    EXPECT_EQ(m->SH_Select->geometry(), QRect(m->P_GH->x() - 5, m->P_GH->y() - 5, 2 * size + 20, size + 10));
    EXPECT_TRUE(m->TB_Nav->isVisibleTo(m));
    EXPECT_FALSE(m->B_RightFoot->isVisibleTo(m));   // the pair shows both feet
    // Left column the left foot, right column the right foot, the note only once.
    for (int side : {1, 2}) {
        OVReal48 v[3];
        ASSERT_EQ(OVResult(dyn, 1, uint8_t(side), v), 1);
        QLineEdit* surf = side == 1 ? m->ed_Surf_Left : m->ed_Surf_Right;
        EXPECT_NEAR(num(surf), OVReal48ToDouble(v[0]), 0.11) << side;
    }
    EXPECT_TRUE(m->ed_Notes_Left->isVisibleTo(m->panComp_Det));
    EXPECT_FALSE(m->ed_Notes_Right->isVisibleTo(m->panComp_Det));
    // Steps move both feet; "G" one further on the right.
    m->B_GoLast->click();
    EXPECT_EQ(M->CurrentImage[1], 7);
    EXPECT_EQ(M->CurrentImage[2], 8);
}

TEST_F(CompareTest, EmptySecondSlotLeavesItsColumnBlank)
{
    show(stat, 5);
    m->B_Comp2->click();
    M->Clear(2);
    m->ChangeDisplay();
    ASSERT_TRUE(waitFor([this] { return !m->ed_Surf_Left->text().isEmpty(); }));
    m->P_GH->repaint();
    for (QLineEdit* e : {m->ed_Surf_Right, m->ed_PMax_Right, m->ed_PMoy_Right})
        EXPECT_TRUE(e->text().isEmpty());
}

// The comparison bar keeps its places whatever the selected slot holds: "Recherche" stands where it
// stood for a posture, a static and an empty slot; the image buttons stay, greyed where the slot
// has no images.
// (A deliberate departure: the image buttons were hidden for such a slot; see docs/departures.md.)
TEST_F(CompareTest, TheBarKeepsItsPlacesAndGreysWhatDoesNotApply)
{
    m->setWindowState(Qt::WindowNoState);
    m->resize(1024, 768);
    m->show();
    show(post, 5);
    put(3, pat.patient, stat);
    m->B_Comp4->click();
    QWidget* bar = m->findChild<QWidget*>("TB_Compare");
    ASSERT_TRUE(bar);
    const auto searchAt = [&] {
        bar->layout()->activate();
        return m->B_Comp_Load->mapTo(m, QPoint(0, 0));
    };
    struct Case { QWidget* panel; int slot; bool images; };
    const Case cases[] = {{m->P_GH, 1, true}, {m->P_DH, 2, false}, {m->P_GB, 3, false}, {m->P_GH, 1, true}};
    std::optional<QPoint> first;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        click(c.panel);
        ASSERT_EQ(M->CurrentSlot, c.slot);
        EXPECT_TRUE(m->TB_Nav->isVisibleTo(m));
        EXPECT_EQ(m->TB_Nav->isEnabled(), c.images);
        EXPECT_EQ(m->B_Animer->isEnabled(), c.images);
        const QPoint at = searchAt();
        if (!first)
            first = at;
        EXPECT_EQ(at, *first);
        lookShot(m, QStringLiteral("compare_bar_slot%1").arg(c.slot));
    }
    // the detail page still shows the image buttons only for a measurement with images
    show(stat, 4);
    EXPECT_FALSE(m->TB_Nav->isVisibleTo(m));
    show(post, 4);
    EXPECT_TRUE(m->TB_Nav->isVisibleTo(m));
    EXPECT_TRUE(m->TB_Nav->isEnabled());
}

TEST_F(CompareTest, SlotSelectionByClick)
{
    show(stat, 5);
    put(3, pat.patient, dyn);
    m->B_Comp4->click();
    const std::pair<QWidget*, int> clicks[] = {{m->P_DH, 2}, {m->P_DB, 3}, {m->P_GB, 3}, {m->P_GH, 1}};
    for (const auto& [panel, slot] : clicks) {
        click(panel);
        EXPECT_EQ(M->CurrentSlot, slot) << panel->objectName().toStdString();
        EXPECT_EQ(M->ActivePanel, slot + 2);
        QWidget* framed = M->SlotPanel(slot);
        EXPECT_EQ(m->SH_Select->pos(), framed->pos() - QPoint(5, 5));
        EXPECT_EQ(m->SH_Select->width(), M->Kind[slot] == 1 ? 2 * framed->width() + 20 : framed->width() + 10);
    }
}

// The road to slots 2 to 4: a slot selected on "Comparaison", then "Recherche" on that page, or on
// the patient or examination page, fills that slot; the frame goes to the slot's panel, and the
// current patient, examination and measurement stay. The measurement and detail pages search
// for slot 1, which they show.
TEST_F(CompareTest, SearchFillsTheSelectedSlotFromEveryPage)
{
    show(stat, 5);
    m->B_Comp4->click();
    // The browser picks the measurement of acquisition id of the patient named.
    auto choose = [this](const QString& name, int id) {
        dialogs.answerDialog("fmLoad", [this, name, id](QDialog* dlg) {
            auto* load = static_cast<TfmLoad*>(dlg);
            load->edSearchPatChange(name);
            load->dbgPatientCellClick(load->patients->currentRow());
            load->dbgExamenCellClick(0);
            for (int r = 0; r < load->measures->rowCount(); ++r) {
                load->dbgMesureCellClick(r);
                if (d().tMes.FieldByName("FK_DAT")->AsInteger() == id)
                    return 1;
            }
            ADD_FAILURE() << "no measurement " << id;
            return 2;
        });
    };
    const int zorro = other.acquisitions[0];
    struct Case { QWidget* panel; int slot; int page; QToolButton* search; };
    const Case cases[] = {
        {m->P_DH, 2, 5, m->B_Comp_Load}, {m->P_GB, 3, 5, m->B_Comp_Load}, {m->P_DB, 4, 5, m->B_Comp_Load},
        {m->P_DH, 2, 1, m->B_Pat_Load},  {m->P_DB, 4, 1, m->B_Pat_Load},  {m->P_GB, 3, 2, m->B_Exa_Load},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("slot %1 from page %2").arg(c.slot).arg(c.page).toStdString());
        for (int s = 2; s <= 4; ++s)
            M->Clear(s);
        ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", stat));
        const int measure = currentMeasure();
        m->showPage(5);
        click(c.panel);
        ASSERT_EQ(M->CurrentSlot, c.slot);
        if (c.page != 5)
            m->PC_PAGE->tabBar()->setCurrentIndex(c.page - 1);   // as a click on the tab
        ASSERT_EQ(m->pageMode(), c.page);
        ASSERT_TRUE(c.search->isVisible());
        choose("ZORRO", zorro);
        c.search->click();
        EXPECT_EQ(m->pageMode(), c.page);
        EXPECT_EQ(M->Id[c.slot], zorro);
        EXPECT_EQ(M->Id[1], stat);
        EXPECT_EQ(currentPatient(), pat.patient);
        EXPECT_EQ(currentMeasure(), measure);
        if (c.page == 5) {
            EXPECT_EQ(M->ActivePanel, c.slot + 2);
            EXPECT_EQ(m->SH_Select->pos(), c.panel->pos() - QPoint(5, 5));
            EXPECT_EQ(m->SH_Select->width(), c.panel->width() + 10);
        }
    }
    // A dynamic measurement searched for slot 4 fills the pair 3-4; the frame spans the pair.
    m->showPage(5);
    click(m->P_DB);
    choose("DUPONT", dyn);
    m->B_Comp_Load->click();
    EXPECT_EQ(M->Id[3], dyn);
    EXPECT_EQ(M->Id[4], dyn);
    EXPECT_EQ(M->CurrentSlot, 3);
    EXPECT_EQ(m->SH_Select->pos(), m->P_GB->pos() - QPoint(5, 5));
    EXPECT_EQ(m->SH_Select->width(), 2 * m->P_GB->width() + 20);
    // The measurement page searches for slot 1, the one it shows.
    click(m->P_DH);
    m->PC_PAGE->tabBar()->setCurrentIndex(2);
    choose("ZORRO", zorro);
    m->B_Mes_Load->click();
    EXPECT_EQ(M->Id[1], zorro);
    EXPECT_EQ(M->Id[3], dyn);
    EXPECT_EQ(m->T_PatSummary->text(), "ZORRO Jean");
}

TEST_F(CompareTest, DragAndDropExchangesAndTheTablesFollowSlotOne)
{
    m->showPage(5);
    m->B_Comp4->click();
    put(1, pat.patient, dyn);
    put(3, other.patient, other.acquisitions[0]);
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    ASSERT_TRUE(d().tMes.Locate("FK_DAT", dyn));
    const int dynMeasure = currentMeasure();

    // A pair dropped onto its partner: nothing.
    drag(m->P_DH, m->P_GH);
    EXPECT_EQ(M->Id[1], dyn);
    EXPECT_EQ(M->Id[2], dyn);
    EXPECT_EQ(currentPatient(), pat.patient);

    // Slot 3 onto slot 1: the pairs exchange and the tables move to slot 1's new measurement.
    drag(m->P_GB, m->P_GH);
    EXPECT_EQ(M->Id[1], other.acquisitions[0]);
    EXPECT_EQ(M->Id[2], 0);
    EXPECT_EQ(M->Id[3], dyn);
    EXPECT_EQ(M->Id[4], dyn);
    EXPECT_EQ(M->Foot[4], 2);
    EXPECT_EQ(currentPatient(), other.patient);
    EXPECT_EQ(currentMeasure(), other.measures[0]);
    EXPECT_EQ(M->CurrentSlot, 1);

    // Two static slots: slot 1 dropped onto slot 2 changes slot 1, and the tables follow it too.
    put(2, pat.patient, stat);
    drag(m->P_GH, m->P_DH);
    EXPECT_EQ(M->Id[1], stat);
    EXPECT_EQ(M->Id[2], other.acquisitions[0]);
    EXPECT_EQ(currentPatient(), pat.patient);
    EXPECT_EQ(d().tMes.FieldByName("FK_DAT")->AsInteger(), stat);
    EXPECT_EQ(M->CurrentSlot, 2);

    // Slot 2 onto the dynamic pair in 3-4: the pairs exchange, the tables follow the pair to slot 1.
    drag(m->P_DH, m->P_GB);
    EXPECT_EQ(M->Id[1], dyn);
    EXPECT_EQ(M->Id[2], dyn);
    EXPECT_EQ(M->Id[3], stat);
    EXPECT_EQ(M->Id[4], other.acquisitions[0]);
    EXPECT_EQ(currentMeasure(), dynMeasure);

    // Two static slots, neither of them slot 1: exchanged, the tables stay.
    drag(m->P_DB, m->P_GB);
    EXPECT_EQ(M->Id[3], other.acquisitions[0]);
    EXPECT_EQ(M->Id[4], stat);
    EXPECT_EQ(currentMeasure(), dynMeasure);
    EXPECT_EQ(M->CurrentSlot, 3);
}

TEST_F(CompareTest, ResetButtonsEmptyTheLowerSlots)
{
    m->showPage(5);
    m->B_Comp4->click();
    put(3, pat.patient, dyn);
    put(1, pat.patient, stat);
    m->B_Clear1->click();
    EXPECT_EQ(M->Id[3], 0);
    EXPECT_EQ(M->Id[4], 0);
    EXPECT_EQ(M->Id[1], stat);
    put(4, pat.patient, post);
    m->B_Clear2->click();
    EXPECT_EQ(M->Id[4], 0);
    EXPECT_EQ(M->Id[1], stat);
}

class ShowWhileRecordingTest : public RecordingTest {};

TEST_F(ShowWhileRecordingTest, NothingMovesWhileTheLibraryRecords)
{
    // During the live display: keys, slot clicks, steps and reloads are refused.
    ASSERT_TRUE(load(3, stat));
    m->showPage(3);
    chooseKind(0);
    bool checked = false;
    const int pkMes = d().tMes.FieldByName("PK_MES")->AsInteger();
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (!m->Acquiring() || !m->B_Mes_OK->isEnabled())
            return;
        t.stop();
        const bool centre = m->CentreLinesOption;
        EXPECT_FALSE(m->FormKeyPress('+'));
        EXPECT_EQ(m->CentreLinesOption, centre);
        m->P_CompClick(m->P_GB);
        EXPECT_EQ(M->CurrentSlot, 1);
        m->P_GHDragDrop(m->P_GH, m->P_GB);
        EXPECT_EQ(M->Id[3], stat);
        m->B_ClearClick(3);
        EXPECT_EQ(M->Id[3], stat);
        const int id1 = M->Id[1];
        m->ChangeMesure();
        EXPECT_EQ(M->Id[1], id1);
        m->B_AnimerClick();
        EXPECT_FALSE(m->TT_Timer.isActive());
        EXPECT_EQ(d().tMes.State(), dbe::DataSetState::Insert);
        checked = true;
        m->B_Mes_Cancel->click();
    });
    t.start(5);
    m->B_Mes_New->click();
    EXPECT_TRUE(checked);
    EXPECT_EQ(d().tMes.FieldByName("PK_MES")->AsInteger(), pkMes);
}

} // namespace
