// Pictures of the gait-curves window and the series export dialog for a look by eye: two
// recorded walks with their normality band and time marks, every curve type, 3D, time
// abscissa, the dialog and a chart saved through the export. Written as PNG files into
// $ORVO_LOOK_SHOTS (kept) or a temporary folder; each is checked for being there and not blank.
#include "ExportsFixture.h"

#include "analysis/ExportGraphData.h"
#include "analysis/GraphDyn.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QRadioButton>
#include <QTemporaryDir>
#include <cmath>

using namespace orvobox;
using namespace orvobox::test;
using orvobox::analysis::TfmGraphDyn;

class GraphDynLook : public ExportsTest {
protected:
    std::unique_ptr<QTemporaryDir> temp;
    QString folder;

    void save(const QImage& img, const QString& name)
    {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(img.save(path)) << path.toStdString();
        EXPECT_TRUE(hasContent(QImage(path))) << name.toStdString();
    }
    void shoot(QWidget* w, const QString& name) { save(w->grab().toImage(), name); }

    // A bell-shaped band of 30 points for every type, scaled to the type's values.
    void bands()
    {
        dbe::Table t(env->alias(), QStringLiteral("RefValue.DB"));
        t.Open();
        const double scale[5] = {40, 900, 2500, 300, 30};
        for (int type = 0; type < 5; ++type)
            for (int n = 1; n <= 30; ++n) {
                const double bell = std::exp(-std::pow((n - 15) / 8.0, 2));
                t.Append();
                t.FieldByName(QStringLiteral("Type"))->setAsInteger(type);
                t.FieldByName(QStringLiteral("N"))->setAsInteger(n);
                t.FieldByName(QStringLiteral("MinVal"))->setAsFloat(scale[type] * (bell * 0.6));
                t.FieldByName(QStringLiteral("MaxVal"))->setAsFloat(scale[type] * (bell * 1.1 + 0.05));
                t.Post();
            }
        t.FlushBuffers();
        t.Close();
    }
};

TEST_F(GraphDynLook, WindowDialogAndSavedChart)
{
    folder = lookShotFolder(temp);
    start(QStringLiteral("QMR38"), "walk");
    bands();
    QList<int32_t> ids;
    for (int k = 0; k < 2; ++k) {
        answerDynamic(30, 50, 0.6);
        uint16_t vp = 0;
        const int32_t id = createValidated(1, vp, 50);
        ASSERT_GT(id, 0) << id;
        ids.append(id);
    }
    OVGraphDynInit("Courbes dynamiques", 0, 0);
    ASSERT_EQ(OVGraphDynAdd("Marche 1", ids[0]), 1);
    ASSERT_EQ(OVGraphDynAdd("Marche 2", ids[1]), 1);
    TfmGraphDyn* w = analysis::fmGraphDyn();
    w->setWindowState(Qt::WindowNoState);
    w->resize(1100, 650);
    w->show();
    w->markPress(1, 3);
    w->markPress(1, 9);
    w->markPress(1, 14);
    w->markPress(2, 5);
    const char* names[5] = {"surface", "pmoy", "pmax", "speed", "rotation"};
    QRadioButton* buttons[5] = {w->rbSurface, w->rbPMoy, w->rbPMax, w->rbSpeed, w->rbRotation};
    for (int type = 0; type < 5; ++type) {
        buttons[type]->click();
        shoot(w, QStringLiteral("graphdyn_%1").arg(QString::fromLatin1(names[type])));
    }
    w->cbPC->click();
    w->rdbTime->click();
    w->rbSurface->click();
    shoot(w, QStringLiteral("graphdyn_time_percent"));
    w->cbLib->click();
    w->cb3D->click();
    shoot(w, QStringLiteral("graphdyn_3d_labels"));
    w->cb3D->click();
    w->cbLib->click();
    // The window at its design size, diagonal speed.
    w->resize(800, 600);
    w->cbDia->click();
    w->rbSpeed->click();
    shoot(w, QStringLiteral("graphdyn_800x600_speed_diagonal"));
    w->hide();

    // A chart written through the export, as the host's report does.
    const QString bmp = folder + QStringLiteral("/graphdyn_left_saved.bmp");
    ASSERT_EQ(OVGraphDynSaveToFile(1, bmp.toUtf8().constData(), 0, 0, 600, 400, 0), 1);
    save(QImage(bmp), QStringLiteral("graphdyn_left_saved"));
    const QString emf = folder + QStringLiteral("/graphdyn_right_saved.emf");
    ASSERT_EQ(OVGraphDynSaveToFile(2, emf.toUtf8().constData(), 0, 0, 600, 400, 1), 1);

    analysis::TfmExportGraphData dlg;
    dlg.show();
    shoot(&dlg, QStringLiteral("export_series_dialog"));
}
