#pragma once
// TfmPosturo: the posturography trace window. Replays the path of the centre of pressure of one
// posture acquisition (its own TAcqPost) image by image or with a timer, zooms into a box drawn
// with the left button, pans with the other buttons, shows the current image's centre and
// time and, when asked, the stabilometric values; prints, copies and saves the trace. The trace
// area is the largest square right of the control panel. Created per OVTracePost.
#include "analysis/AcqPost.h"
#include "analysis/AnalysisWindow.h"

#include <QImage>
#include <QMap>
#include <QPoint>
#include <memory>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace orvobox {
class TResultPosturo;
}

namespace orvobox::analysis {

class TraceArea;

class TfmPosturo : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmPosturo(QWidget* parent = nullptr);
    ~TfmPosturo() override;

    QWidget* PanLeft = nullptr;
    TraceArea* PanTrace = nullptr;
    QToolButton* btnFirst = nullptr;
    QToolButton* btnPrior = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnNext = nullptr;
    QToolButton* btnLast = nullptr;
    QSlider* Speed = nullptr;
    QLineEdit* edTime = nullptr;
    QLineEdit* edNumImg = nullptr;
    QLineEdit* edCX2 = nullptr;
    QLineEdit* edCY2 = nullptr;
    QLineEdit* edXAvg = nullptr;
    QLineEdit* edYAvg = nullptr;
    QLineEdit* edX0 = nullptr;
    QLineEdit* edY0 = nullptr;
    QWidget* panData = nullptr;
    QMap<QString, QLineEdit*> dataFields;  // edLong ... edAntType
    QPushButton* btnZoom1 = nullptr;
    QCheckBox* cbJoin = nullptr;
    QCheckBox* cbSensors = nullptr;
    QCheckBox* cbAxePlate = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnclose = nullptr;
    QTimer* Timer = nullptr;
    QMenu* PopupMenu1 = nullptr;

    uint16_t SavedPanX = 0;
    uint16_t SavedPanY = 0;
    uint16_t CurrentImage = 1;
    bool ReplayForward = true;

    TAcqPost& acquisition() { return *m_acq; }
    // Loads posture acquisition ID and prepares the window: 1, or -1 when ID is not a posture
    // acquisition or cannot be loaded.
    int Prepare(const QString& Title, int32_t ID, bool ShowData);
    void DisplayData();

    // The trace as drawn now at the trace area's size, and the fields of the current image.
    QImage TraceImage() const;
    void PanTracePaint();
    // The trace for a file (black on white) of size.width() x size.height(), or for the
    // clipboard when fileName is empty; false when it could not be written.
    bool TracePostDraw(QSize size, const QString& fileName, bool toClipboard);

    void btnSelImageClick(int tag);  // 0 first, 1 back, 2 forward, 3 last
    void btnPlayClick();
    void TimerTimer();
    void SpeedChange();
    void btnZoom1Click();
    void btnPrintClick();
    void popCopyClick();
    void popSaveClick();

    // Mouse on the trace area (pixels of the area).
    void tracePress(Qt::MouseButton button, QPoint at);
    void traceMove(QPoint at);
    void traceRelease();
    // The selection box being drawn, empty when none.
    QRect selectionBox() const;

    static TfmPosturo* current();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void placeTrace();
    void redraw();
    void step(bool forward);

    std::unique_ptr<TAcqPost> m_acq;
    std::unique_ptr<TResultPosturo> m_res;
    bool m_showData = false;
    bool m_dragging = false;
    Qt::MouseButton m_button = Qt::NoButton;
    QPoint m_start, m_last, m_pressedAt;
    bool m_timerWasOn = false;
    QWidget* m_back = nullptr;
};

// The trace area: paints the window's cached trace and the selection box, passes the mouse on.
class TraceArea : public QWidget {
    Q_OBJECT
public:
    explicit TraceArea(TfmPosturo* owner);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TfmPosturo* m_owner;
    friend class TfmPosturo;
    QImage m_picture;
};

} // namespace orvobox::analysis
