// Pictures of the posture windows for a look by eye, on a sway recorded with the simulator:
// spectrum (linear, logarithmic, 3D), stabilogram, trace (whole, replaying, zoomed) and
// comparison. Written as PNG files into $ORVO_LOOK_SHOTS (kept) or a temporary folder; each is
// checked for being there and not blank.
#include "ExportsFixture.h"

#include "analysis/GraphFFT.h"
#include "analysis/PostComp.h"
#include "analysis/Posturo.h"
#include "analysis/Stabilo.h"
#include "exports/ExportState.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>

using namespace orvobox;
using namespace orvobox::test;
using namespace orvobox::analysis;

class PostureLook : public ExportsTest {
protected:
    std::unique_ptr<QTemporaryDir> temp;
    QString folder;
    QList<int32_t> ids;

    void SetUp() override
    {
        ExportsTest::SetUp();
        folder = lookShotFolder(temp);
        start(QStringLiteral("QMR38"), "sway");
        OVSetHostHandle(handle());
        for (int k = 0; k < 2; ++k) {
            answerPosture(100, 50, 2.0);
            uint16_t vp = 0;
            const int32_t id = createValidated(2, vp, 50);
            ASSERT_GT(id, 0) << "OVCreate " << id;
            ids.append(id);
        }
    }
    void shoot(QWidget* w, const QString& name)
    {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const QImage img = w->grab().toImage();
        ASSERT_TRUE(img.save(path)) << path.toStdString();
        EXPECT_TRUE(hasContent(QImage(path))) << name.toStdString();
    }
    // The window at a plain size, shown so that its layout is done.
    void present(QWidget* w, QSize size)
    {
        w->setWindowState(Qt::WindowNoState);
        w->resize(size);
        w->show();
        QCoreApplication::processEvents();
    }
};

TEST_F(PostureLook, SpectrumAndStabilogram)
{
    ASSERT_GE(exports::loadCurrent(ids[0]), 0);
    env->dialogs.answerDialog(QStringLiteral("TfmFFT"), [&](QDialog* d) {
        auto* w = static_cast<TfmFFT*>(d);
        present(w, {900, 640});
        shoot(w, QStringLiteral("fft_linear"));
        w->cbLog->click();
        shoot(w, QStringLiteral("fft_log"));
        w->cb3D->click();
        shoot(w, QStringLiteral("fft_log_3d"));
        w->hide();
        return 1;
    });
    OVGraphFFT("Spectre");
    env->dialogs.answerDialog(QStringLiteral("TfmStabilo"), [&](QDialog* d) {
        auto* w = static_cast<TfmStabilo*>(d);
        present(w, {900, 640});
        shoot(w, QStringLiteral("stabilo"));
        w->cb3D->click();
        w->cbLib->click();
        shoot(w, QStringLiteral("stabilo_3d_labels"));
        w->hide();
        return 1;
    });
    EXPECT_EQ(OVStabilo("Stabilogramme", ids[0]), 1);
}

TEST_F(PostureLook, Trace)
{
    env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
        auto* w = static_cast<TfmPosturo*>(d);
        present(w, {221 + 600, 640});
        shoot(w, QStringLiteral("trace_whole"));
        w->btnFirst->click();
        for (int k = 0; k < 40; ++k) w->TimerTimer();
        shoot(w, QStringLiteral("trace_replaying"));
        w->btnLast->click();
        w->tracePress(Qt::LeftButton, {200, 180});
        w->traceMove({380, 300});
        shoot(w, QStringLiteral("trace_box"));
        w->traceRelease();
        shoot(w, QStringLiteral("trace_zoomed"));
        w->hide();
        return 1;
    });
    EXPECT_EQ(OVTracePost("Trace", ids[0], 1), 1);
}

TEST_F(PostureLook, Comparison)
{
    env->dialogs.answerDialog(QStringLiteral("TfmPostComp"), [&](QDialog* d) {
        d->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(d->size(), QSize(792, 428));
        shoot(d, QStringLiteral("postcomp"));
        d->hide();
        return 1;
    });
    EXPECT_EQ(OVPostComp("Fermés", "Ouverts", ids[0], ids[1]), 1);
}
