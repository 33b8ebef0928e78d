// Pictures of the posture windows for a look by eye, on a sway recorded with the simulator:
// spectrum (linear, logarithmic, 3D), stabilogram, trace (whole, replaying, zoomed) and
// comparison. Written as PNG files into $ORVO_LOOK_SHOTS (kept) or a temporary folder; each is
// checked for being there and not blank.
#include "ExportsFixture.h"

#include "acq/CurrentAcq.h"
#include "analysis/GraphFFT.h"
#include "analysis/PostComp.h"
#include "analysis/Posturo.h"
#include "analysis/Stabilo.h"
#include "draw/Colors.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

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
    ASSERT_GE(loadCurrent(ids[0]), 0);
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

// The simulator's patient sways about the middle of the 48 x 48 plate of 8 mm: the centre rows read
// near 0 / 0 cm, and the dotted axes through the mean cross where the "Moyen" row says.
TEST_F(PostureLook, TraceOfACentredSwayReadsItsAxes)
{
    env->dialogs.answerDialog(QStringLiteral("TfmPosturo"), [&](QDialog* d) {
        auto* w = static_cast<TfmPosturo*>(d);
        present(w, {221 + 600, 600});
        w->cbAxePlate->click();  // the axes through the mean
        shoot(w, QStringLiteral("trace_centred_sway"));
        w->cbSensors->click();   // only the trace and the axes in the picture read below
        auto number = [](const QLineEdit* e) { return QString(e->text()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(); };
        for (const QLineEdit* e : {w->edXAvg, w->edYAvg, w->edX0, w->edY0, w->edCX2, w->edCY2}) {
            EXPECT_FALSE(e->text().isEmpty());
            EXPECT_LT(std::fabs(number(e)), 2.0) << e->text().toStdString();
        }
        // Where the mean's numbers put it on the trace: cm -> steps of 8 mm from sensor 23.5.
        const TAcqPost& a = w->acquisition();
        EXPECT_EQ(a.Columns(), 48);
        const double u = number(w->edXAvg) / 0.8 + 23.5, v = -number(w->edYAvg) / 0.8 + 23.5;
        const QImage img = w->TraceImage();
        const QPoint at = a.TracePoint(u, v, img.width(), img.height());
        // The dotted axes are the lines of entry 22 that cross the whole picture: count their dots
        // in the outer strips, away from the trace.
        const QRgb ink = rgb32(clLines);
        int bestX = -1, bestY = -1, mostX = 0, mostY = 0;
        for (int x = 0; x < img.width(); ++x) {
            int n = 0;
            for (int y = 0; y < img.height() / 5; ++y) n += img.pixel(x, y) == ink;
            if (n > mostX) mostX = n, bestX = x;
        }
        for (int y = 0; y < img.height(); ++y) {
            int n = 0;
            for (int x = 0; x < img.width() / 5; ++x) n += img.pixel(x, y) == ink;
            if (n > mostY) mostY = n, bestY = y;
        }
        EXPECT_GT(mostX, img.height() / 20);
        EXPECT_GT(mostY, img.width() / 20);
        EXPECT_LE(std::abs(bestX - at.x()), 1) << bestX << " " << at.x();
        EXPECT_LE(std::abs(bestY - at.y()), 1) << bestY << " " << at.y();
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
