#pragma once
// "Centres de gravité": the live centre-of-pressure trace with a limit rectangle drawn by mouse,
// warnings and alarm sounds (OVLive). The trace is kept in a backing image drawn point by point;
// the rectangle being drawn is painted over it.
#include "analysis/LiveCalc.h"

#include <orvo/platform/Sound.h>

#include <QDialog>
#include <QImage>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;

namespace orvobox {
class TResults;
}

namespace orvobox::analysis {

class TfmLive;

// One live frame of the global plate into image 0 of the current acquisition ([STATIC] NBSCAN
// scans averaged), with its results.
void ReadLiveFrame();

// The paint box of the trace.
class LiveTrace : public QWidget {
public:
    explicit LiveTrace(TfmLive* owner);
    QImage Backing;
    void ensureBacking();
protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
private:
    TfmLive* m_owner;
};

class TfmLive : public QDialog {
public:
    explicit TfmLive(QWidget* parent = nullptr);
    ~TfmLive() override;

    // Makes the alarm players (tests count plays with a stand-in); the default opens nothing.
    using SoundMaker = std::function<std::unique_ptr<orvo::platform::Sound>()>;
    static SoundMaker& soundMaker();

    LiveTrace* panTrace;
    QPushButton *btStart, *Button3, *btRAZ, *btRazLimits, *btClose;
    QCheckBox *cbLine, *cbLR, *cbSound;
    QLabel *WarnU, *WarnR, *WarnD, *WarnL;
    std::unique_ptr<orvo::platform::Sound> MediaAnt, MediaLat;

    // Limit rectangle (trace pixels) and flags.
    QRect Limits;
    QPoint Press;
    bool FirstPoint = true, LimitsSet = false, Drawing = false;
    QPoint LastPoint;
    // Frames read and drawn by the live loop.
    int FramesRead = 0, FramesShown = 0;

    void btStartClick();
    void RunLive();
    void btRAZClick();
    void btRazLimitsClick();
    void btCloseClick();
    // Draws the point of one frame's results into the trace (panTracePaint).
    void panTracePaint(const TResults& r, int columns, int rows);
    // The rectangle by mouse, in trace pixels.
    void limitPress(QPoint p);
    void limitMove(QPoint p);
    void limitRelease(QPoint p);

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
};

} // namespace orvobox::analysis
