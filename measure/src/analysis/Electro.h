#pragma once
// "Electro-Stabilogramme": the antero-posterior and lateral deviations from a reference position
// as two scrolling curves of the last N samples (newest at the left), with two limit lines per
// chart that the mouse drags and a visual and sound alarm when a curve crosses one
// (OVElectroPosturo). Samples are centimetres: sensor steps times the sensor size / 10.
#include "analysis/LiveCalc.h"
#include "analysis/LiveView.h"

#include <orvo/platform/Chart.h>
#include <orvo/platform/Sound.h>

#include <QColor>
#include <QDialog>
#include <QFrame>
#include <memory>

class QCheckBox;
class QColorDialog;
class QPushButton;
class QSpinBox;

namespace orvobox {
class TResults;
}

namespace orvobox::analysis {

class TfmElectro;

// The alarm colour swatch; a press opens the colour dialog.
class AlarmSwatch : public QFrame {
public:
    AlarmSwatch(TfmElectro* owner, QWidget* parent);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
private:
    TfmElectro* m_owner;
};

class TfmElectro : public QDialog {
public:
    explicit TfmElectro(QWidget* parent = nullptr);
    ~TfmElectro() override;

    // The alarm players are made as the live view's (tests count plays with a stand-in).
    static TfmLive::SoundMaker& soundMaker() { return TfmLive::soundMaker(); }

    orvo::platform::Chart *chAnt, *chLat;
    std::shared_ptr<orvo::platform::ChartSeries> sAnt, sLat;
    QFrame* panBottom;
    QPushButton *BTStart, *btPause, *btRAZ, *btClose;
    QSpinBox *seAnt, *seAvgFact;
    QCheckBox* cbSound;
    AlarmSwatch* shAlarm;
    QColorDialog* ColorDia;
    std::unique_ptr<orvo::platform::Sound> MediaAnt, MediaLat;

    // Number of points, reference position (sensor steps) and the four limits (cm, positive;
    // a lower limit's line lies at minus its value; 0 switches a limit off).
    uint16_t N = 0;
    float X0 = 0, Y0 = 0;
    bool HasReference = false;
    double AntUpper = 1, AntLower = 1, LatUpper = 1, LatLower = 1;
    QColor AlarmColor = QColor(255, 0, 0);
    bool AntAlarm = false, LatAlarm = false;
    // Frames read by the live loop, and frames whose sample reached the screen.
    int FramesRead = 0, FramesShown = 0;

    // Keeps n points of value 0 in each curve; 0.
    int SetNbImages(uint16_t n);
    void BTStartClick();
    void RunLive();
    // One frame's results into both curves and the alarms; false (nothing added) when the frame
    // has no valid centre of pressure.
    bool AddFrame(const TResults& r);
    void btRAZClick();
    void btCloseClick();
    void seAntChange();
    void shAlarmMouseDown();
    // The sample values, oldest first (index N - 1 is the newest).
    const ElectroTrace& antTrace() const { return m_ant; }
    const ElectroTrace& latTrace() const { return m_lat; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    enum class Grab { None, Upper, Lower };
    void chAntAfterDraw(QPainter& p, const orvo::platform::ChartGeometry& g);
    void chLatAfterDraw(QPainter& p, const orvo::platform::ChartGeometry& g);
    void limitLines(QPainter& p, const orvo::platform::ChartGeometry& g, double upper, double lower);
    void chartPressed(orvo::platform::Chart* c, QPointF value);
    void chartMoved(orvo::platform::Chart* c, QPointF value);
    void showSamples();
    void countShown();
    void FormResize();

    ElectroTrace m_ant, m_lat;
    float m_lastX = 0, m_lastY = 0;
    bool m_hasLast = false;
    Grab m_grabAnt = Grab::None, m_grabLat = Grab::None;
    int m_lastShownFrame = -1;
};

} // namespace orvobox::analysis
