// Pictures of what the practitioner sees, for a look by eye: the parameter dialogs, the message
// box, the progress window, the live display in a host window and the stored pictures drawn
// back. Each picture is written as a PNG into $ORVO_LOOK_SHOTS (kept) or a temporary folder,
// and checked for being there and not blank.
#include "InitTestEnv.h"

#include "core/Globals.h"
#include "dialogs/Dialogs.h"
#include "dialogs/Progress.h"
#include "draw/Colors.h"
#include "draw/Renderer.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/Real48.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace orvobox;

namespace {

OVReal48 real48(double v)
{
    const orvo::common::Real48 r = orvo::common::doubleToReal48(v);
    OVReal48 out;
    std::memcpy(&out, &r, sizeof(out));
    return out;
}

// Where the pictures go.
class ShotFolder {
public:
    ShotFolder()
    {
        const QString kept = qEnvironmentVariable("ORVO_LOOK_SHOTS");
        if (!kept.isEmpty()) {
            QDir().mkpath(kept);
            m_path = kept;
        } else {
            m_temp = std::make_unique<QTemporaryDir>();
            m_path = m_temp->path();
        }
    }
    QString file(const QString& name) const { return m_path + QLatin1Char('/') + name + QStringLiteral(".png"); }

private:
    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_path;
};

ShotFolder& shots()
{
    static ShotFolder folder;
    return folder;
}

void settle(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 10);
    while (t.elapsed() < ms);
}

// Number of distinct colours in the picture (a blank grab has one).
int colourCount(const QImage& img)
{
    QSet<QRgb> seen;
    const QImage i = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < i.height(); y += 2)
        for (int x = 0; x < i.width(); x += 2) {
            seen.insert(i.pixel(x, y));
            if (seen.size() > 64) return int(seen.size());
        }
    return int(seen.size());
}

// Pixels of the pressure colours: strongly red (high) and strongly blue (low).
struct Hues {
    int red = 0, blue = 0;
};
Hues hues(const QImage& img)
{
    Hues h;
    const QImage i = img.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < i.height(); ++y)
        for (int x = 0; x < i.width(); ++x) {
            const QColor c = QColor::fromRgb(i.pixel(x, y));
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++h.red;
            if (c.blue() > 150 && c.red() < 90 && c.green() < 140) ++h.blue;
        }
    return h;
}

// Grabs a widget to <name>.png and checks the file holds a picture that is not blank (more than
// minColours colours).
QImage shoot(QWidget* w, const QString& name, int minColours = 1)
{
    const QImage img = w->grab().toImage();
    const QString file = shots().file(name);
    EXPECT_TRUE(img.save(file, "PNG")) << file.toStdString();
    EXPECT_GT(QFileInfo(file).size(), 0) << file.toStdString();
    EXPECT_GT(colourCount(img), minColours) << name.toStdString() << " is blank";
    return img;
}

// During OVCreate: once the live display shows pressure colours on the host (a state, polled),
// grabs it to <name>.png when asked, then validates the recording. After many polls without
// colours it grabs and validates all the same, so that the checks report it.
class LiveThenValidate {
public:
    LiveThenValidate(QWidget* host, QString name, QImage* live) : m_host(host), m_name(std::move(name)), m_live(live)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { tick(); });
        m_poll.start(5);
    }

private:
    void tick()
    {
        if (IdleFlag || ValidateFlag) return;  // the live display is not running
        const Hues h = hues(m_host->grab().toImage());
        if (h.red + h.blue <= 50 && ++m_polls < 4000) return;
        m_poll.stop();
        if (m_live) *m_live = shoot(m_host, m_name);
        OVValidate();
    }
    QWidget* m_host;
    QString m_name;
    QImage* m_live;
    QTimer m_poll;
    int m_polls = 0;
};

// Calls `look` with the library's progress window at each change of its bar while it shows.
class ProgressWatch : public QObject {
public:
    explicit ProgressWatch(std::function<void(TfmProgress*)> look) : m_look(std::move(look))
    {
        qApp->installEventFilter(this);
    }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Show) return false;
        auto* pr = qobject_cast<TfmProgress*>(o);
        if (!pr || m_watched.contains(pr)) return false;
        m_watched.insert(pr);
        QObject::connect(pr->Progress, &QProgressBar::valueChanged, this, [this, pr] { m_look(pr); });
        m_look(pr);
        return false;
    }

private:
    std::function<void(TfmProgress*)> m_look;
    QSet<TfmProgress*> m_watched;
};

// Every visible label and button of a window shows its whole text.
void expectTextsWhole(QWidget* w, const QString& name)
{
    for (QLabel* l : w->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->text().isEmpty()) continue;
        if (l->wordWrap()) {
            EXPECT_GE(l->height(), l->heightForWidth(l->width())) << name.toStdString() << ": " << l->text().toStdString();
        } else {
            EXPECT_GE(l->width(), l->sizeHint().width()) << name.toStdString() << ": " << l->text().toStdString();
        }
    }
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->isVisible()) {
            EXPECT_GE(b->width(), b->minimumSizeHint().width()) << name.toStdString();
        }
    }
}

// Shows a dialog as the user would see it and grabs it.
QImage shootDialog(QDialog* d, const QString& name)
{
    d->show();
    d->activateWindow();
    settle(60);
    expectTextsWhole(d, name);
    const QImage img = shoot(d, name);
    d->hide();
    settle(10);
    return img;
}

// Every library box of a recording is grabbed in turn (<prefix>_1, _2, ...) and answered OK.
void grabBoxes(test::TestEnv& env, const QString& prefix, QStringList& boxes)
{
    env.dialogs.answerDialog(QStringLiteral("TfmMsgBox"), [prefix, &boxes](QDialog* d) {
        boxes << d->windowTitle() + QStringLiteral(": ") + static_cast<TfmMsgBox*>(d)->Label1->text();
        shootDialog(d, QStringLiteral("%1_%2").arg(prefix).arg(boxes.size()));
        return 1;
    });
}

class LookShots : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = orvo::common::formatSettings();
        orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    }
    void TearDown() override { orvo::common::setFormatSettings(saved); }
    orvo::common::FormatSettings saved;
};

TEST_F(LookShots, Dialogs)
{
    orvo::platform::ScriptedDialogService service;
    orvo::platform::ScopedDialogService scope(&service);
    service.answerDialog(QStringLiteral("TfmMsgBox"), [](QDialog* d) {
        auto* box = static_cast<TfmMsgBox*>(d);
        const QString name = box->B_Cancel->isVisibleTo(box)                ? QStringLiteral("msgbox_okcancel")
                             : box->Label1->text().size() > 100              ? QStringLiteral("msgbox_long")
                             : box->windowTitle() == QStringLiteral("Erreur") ? QStringLiteral("msgbox_error")
                                                                               : QStringLiteral("msgbox_etalonnage");
        shootDialog(d, name);
        // A short message keeps to one line.
        const QFontMetrics fm(box->Label1->font());
        if (fm.horizontalAdvance(box->Label1->text()) < 400) {
            EXPECT_LT(box->Label1->height(), 2 * fm.lineSpacing()) << name.toStdString();
        }
        return 1;
    });

    TfmParamDyn dyn{DynDialogSettings{}};
    dyn.CalcNbImg();
    shootDialog(&dyn, QStringLiteral("paramdyn"));
    dyn.cbType->setCurrentIndex(0);
    dyn.EditDuree->setText(QStringLiteral("1,5"));
    shootDialog(&dyn, QStringLiteral("paramdyn_custom"));
    // The blinking message hidden: the fields below must not move.
    dyn.show();
    settle(20);
    const QPoint shown = dyn.EditDuree->pos();
    dyn.labMsg->setVisible(false);
    settle(20);
    shoot(&dyn, QStringLiteral("paramdyn_blink_off"));
    EXPECT_EQ(dyn.EditDuree->pos(), shown) << "the fields jump when the message blinks";
    dyn.labMsg->setVisible(true);
    dyn.hide();

    TfmParamPos pos{PosDialogSettings{}};
    pos.CalcNbImages();
    shootDialog(&pos, QStringLiteral("parampos"));

    // The library's box: the positioning text of a recording, an error, with Cancel, a long text.
    libMessageBox(QStringLiteral("Etalonnage..."), QStringLiteral("Positionnez le patient en appui bi-podal !"), false);
    libMessageBox(QStringLiteral("Erreur"), QStringLiteral("La fréquence maximale est limitée à 200 !"), false);
    libMessageBox(QStringLiteral("Etalonnage..."), QStringLiteral("Positionnez le patient en appui mono-podal !"), true);
    libMessageBox(QStringLiteral("Erreur"),
                  QStringLiteral("Le fichier de configuration ne peut pas être lu : les réglages par défaut de la "
                                 "plateforme sont utilisés pour cette acquisition."),
                  false);

    TfmProgress progress;
    progress.setRange(0, 100);
    progress.setPosition(50);
    progress.setCounterText(QStringLiteral("60 / 120"));
    shootDialog(&progress, QStringLiteral("progress"));
    EXPECT_EQ(progress.Progress->value(), 50);
}

TEST_F(LookShots, LiveDisplayAndStoredPictures)
{
    test::TestEnv env;
    test::ScopedEnv rate("ORVO_SIM_RATE", "200");
    test::ScopedEnv mode("ORVO_SIM_MODE", "stand");
    env.writeIni(QStringLiteral("[PLATE]\r\nNAME=QMR38\r\n[STATIC]\r\nNBSCAN=1\r\n"));

    QWidget host;
    host.setWindowTitle(QStringLiteral("host"));
    host.resize(400, 400);
    host.show();
    settle(30);

    const int32_t lib = OVInit(0, 0, env.aliasUtf8().constData(), 2047);
    ASSERT_GT(lib, 0) << "OVInit " << lib;
    const int32_t handle = orvo::platform::handleOf(&host);
    ASSERT_EQ(OVInitDraw(handle, 0, 0, 400, 400), 1);

    // The positioning box first (this plate is not normalised).
    QStringList boxes;
    grabBoxes(env, QStringLiteral("static_msgbox"), boxes);

    // The live display: grabbed while it runs, then validated.
    QImage live;
    uint16_t vp = 0;
    LiveThenValidate liveShot(&host, QStringLiteral("live_running"), &live);
    const int32_t st = OVCreate(0, real48(72.0), &vp);
    ASSERT_GT(st, 0) << "OVCreate static " << st;
    EXPECT_EQ(boxes.join(QStringLiteral(" | ")).toStdString(),
              "Etalonnage...: Positionnez le patient en appui bi-podal !");
    boxes.clear();
    ASSERT_FALSE(live.isNull()) << "no grab during the live display";
    const Hues liveHues = hues(live);
    EXPECT_GT(liveHues.red + liveHues.blue, 50) << "no pressure colours in the live image";
    // Validated: the live image is cleared until the host draws the stored one.
    settle(30);
    shoot(&host, QStringLiteral("live_after"), 0);

    const struct {
        uint8_t view;
        const char* name;
    } views[] = {{1, "map"}, {2, "iso"}, {4, "values"}};
    for (const auto& v : views) {
        ASSERT_EQ(OVDraw(st, 1, 0, v.view), 1);
        settle(20);
        const QImage drawn = shoot(&host, QStringLiteral("static_%1").arg(QLatin1String(v.name)));
        // The host painting itself again leaves the picture in place.
        host.repaint();
        EXPECT_EQ(host.grab().toImage(), drawn) << v.name;
    }

    // A dynamic recording: its parameter dialog grabbed as the recording shows it.
    env.dialogs.answerDialog(QStringLiteral("TfmParamDyn"), [](QDialog* d) {
        auto* p = static_cast<TfmParamDyn*>(d);
        shootDialog(d, QStringLiteral("paramdyn_in_recording"));
        p->EditDuree->setText(QStringLiteral("0,4"));
        p->btnOK->click();
        return d->result();
    });
    grabBoxes(env, QStringLiteral("dynamic_msgbox"), boxes);
    // The progress window of the reading, grabbed once it has moved: at the bar's change
    // itself, so that a busy machine cannot let the whole reading pass between two looks.
    bool progressShot = false;
    ProgressWatch progressWatch([&](TfmProgress* pr) {
        if (progressShot || !pr->isVisible() || pr->Progress->value() < pr->Progress->maximum() / 3) return;
        progressShot = true;
        shoot(pr, QStringLiteral("progress_in_recording"));
    });
    LiveThenValidate validate(&host, QString(), nullptr);
    vp = 0;
    const int32_t dy = OVCreate(1, real48(72.0), &vp);
    ASSERT_GT(dy, 0) << "OVCreate dynamic " << dy;
    EXPECT_EQ(boxes.join(QStringLiteral(" | ")).toStdString(),
              "Etalonnage...: Positionnez le patient en appui mono-podal ! | "
              "Attention...: Attente pied gauche | Attention...: Attente pied droit");
    EXPECT_TRUE(progressShot);
    const int perSide = OVNbImg(dy);
    ASSERT_GE(perSide, 2);
    for (const auto& v : views) {
        ASSERT_EQ(OVDraw(dy, uint16_t(perSide / 2), 0, v.view), 1);
        settle(20);
        shoot(&host, QStringLiteral("dynamic_%1").arg(QLatin1String(v.name)));
        ASSERT_EQ(OVDraw(dy, uint16_t(perSide + 1), 1, v.view), 1);
        settle(20);
        shoot(&host, QStringLiteral("dynamic_max_left_%1").arg(QLatin1String(v.name)));
    }

    // The image number over a dynamic frame.
    ASSERT_EQ(OVConfig(15, 1), 1);
    ASSERT_EQ(OVDraw(dy, uint16_t(perSide / 2), 0, 1), 1);
    settle(20);
    shoot(&host, QStringLiteral("dynamic_map_numbered"));
    OVConfig(15, 0);

    // The pressure colour legend, in a strip beside the picture.
    QWidget strip;
    strip.resize(80, 400);
    strip.show();
    settle(20);
    OVColorSample(orvo::platform::handleOf(&strip), 0, 0, 80, 400, 2, 0);
    settle(20);
    shoot(&strip, QStringLiteral("legend"));

    OVInitDraw(-1, 0, 0, 0, 0);
}

// The numeric view of a 48 x 48 plate in a 400 x 400 window: every number stays inside its own
// cell, so that neighbours do not run into each other.
TEST_F(LookShots, NumbersFitTheirCells)
{
    const int C = 48, R = 48;
    std::vector<uint8_t> frame(size_t(C) * R, 0);
    frame[size_t(20) * C + 10] = 200; // "78"
    frame[size_t(20) * C + 11] = 255; // "%"
    frame[size_t(21) * C + 10] = 150; // "59"
    draw::RenderSource src;
    src.kind = 0;
    src.columns = C;
    src.rows = R;
    src.nbImages = 1;
    src.frames = frame.data();
    src.imageCount = 1;
    draw::RenderEnv env;
    env.options.Overlays = false;
    const QSize size(400, 400);
    const QImage img = draw::renderView(src, 0, draw::dvValues, 0, size, nullptr, env);
    ASSERT_FALSE(img.isNull());
    img.save(shots().file(QStringLiteral("values_cells")), "PNG");
    // Text pixels per cell: only the three loaded cells hold any, each its own number.
    const double cw = 400.0 / C, ch = 400.0 / R;
    const QRgb bg = rgb32(clBackground);
    QMap<QPair<int, int>, int> perCell;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != bg) ++perCell[{int(x / cw), int(y / ch)}];
    const QList<QPair<int, int>> loaded{{10, 20}, {11, 20}, {10, 21}};
    for (const auto& cell : loaded) EXPECT_GT(perCell.value(cell), 4) << cell.first << "," << cell.second;
    for (auto it = perCell.cbegin(); it != perCell.cend(); ++it)
        EXPECT_TRUE(loaded.contains(it.key())) << "text spills into cell " << it.key().first << "," << it.key().second;
}

// A plate that is normalised and centred: the positioning box comes first, and the dynamic
// dialog has no walk type.
TEST_F(LookShots, NormalisedPlateDynamic)
{
    test::TestEnv env;
    test::ScopedEnv rate("ORVO_SIM_RATE", "200");
    test::ScopedEnv mode("ORVO_SIM_MODE", "stand");
    env.writeIni(QStringLiteral("[PLATE]\r\nNAME=FENWA\r\n[STATIC]\r\nNBSCAN=1\r\n"));

    QWidget host;
    host.resize(400, 400);
    host.show();
    settle(30);
    const int32_t lib = OVInit(0, 0, env.aliasUtf8().constData(), 2047);
    ASSERT_GT(lib, 0) << "OVInit " << lib;
    ASSERT_EQ(OVInitDraw(orvo::platform::handleOf(&host), 0, 0, 400, 400), 1);

    QStringList boxes;
    grabBoxes(env, QStringLiteral("fenwa_msgbox"), boxes);
    env.dialogs.answerDialog(QStringLiteral("TfmParamDyn"), [](QDialog* d) {
        auto* p = static_cast<TfmParamDyn*>(d);
        shootDialog(d, QStringLiteral("paramdyn_no_walk_type"));
        EXPECT_FALSE(p->cbType->isVisibleTo(p));
        p->EditDuree->setText(QStringLiteral("0,2"));
        p->btnOK->click();
        return d->result();
    });
    QImage live;
    LiveThenValidate liveShot(&host, QStringLiteral("fenwa_live_running"), &live);
    uint16_t vp = 0;
    const int32_t dy = OVCreate(1, real48(72.0), &vp);
    ASSERT_GT(dy, 0) << "OVCreate dynamic " << dy;
    EXPECT_EQ(boxes.join(QStringLiteral(" | ")).toStdString(),
              "Attention...: Attente pied gauche | Attention...: Attente pied droit");
    ASSERT_EQ(OVDraw(dy, 1, 0, 1), 1);
    settle(20);
    shoot(&host, QStringLiteral("fenwa_dynamic_map"));
    OVInitDraw(-1, 0, 0, 0, 0);
}

} // namespace
