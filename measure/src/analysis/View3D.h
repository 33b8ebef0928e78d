#pragma once
// Tfm3D: one pressure image of a stored acquisition as a coloured 3D surface (the image doubled
// in both directions), with depth and height scale, wire frame, quarter or half turns, and for
// dynamic and posturography acquisitions stepping and animation through the frames (300 ms).
// Works on its own acquisition object: the library's current acquisition and the stored data
// stay as they are. Created, shown modally and freed by OVShow3D.
#include "analysis/AnalysisWindow.h"
#include "analysis/Surface3D.h"

#include <memory>

class QCheckBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace orvobox {

class TAcqui;

namespace analysis {

// The surface drawn by the window (the chart of the 3D view).
class Chart3D : public QWidget {
public:
    explicit Chart3D(QWidget* parent = nullptr) : QWidget(parent) {}
    Surface3D surface;
    View3D view;
    QImage toImage(const QSize& size) const;
    bool saveBitmap(const QString& fileName, const QSize& size) const;
    bool saveMetafile(const QString& fileName, const QSize& size) const;
    bool copyToClipboard(const QSize& size) const;

protected:
    void paintEvent(QPaintEvent*) override;
};

class Tfm3D : public AnalysisWindow {
    Q_OBJECT
public:
    explicit Tfm3D(QWidget* parent = nullptr);
    ~Tfm3D() override;

    Chart3D* ch3D = nullptr;
    QPushButton* btnClose = nullptr;
    QPushButton* btnPrint = nullptr;
    QToolButton* btnRotLeft = nullptr;
    QToolButton* btnRotRight = nullptr;
    QCheckBox* cbWire = nullptr;
    QSlider* tbWidth = nullptr;
    QSlider* tbHeight = nullptr;
    QLabel* Label1 = nullptr;
    QToolButton *btFirst = nullptr, *btPrior = nullptr, *btNext = nullptr, *btLast = nullptr;
    QPushButton* btAnimate = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTimer* Timer1 = nullptr;

    std::unique_ptr<TAcqui> Acq;
    Frames3D frames;

    // 1, -1 when ID cannot be loaded, -5 for an invalid image number.
    int Show3D(int32_t ID, uint16_t Image, uint8_t Side);
    double Series1GetYValue(int x, int z) const { return ch3D->surface.yValue(x, z); }
    void DisplayImage();
    void cbWireClick();
    void tbWidthChange();
    void tbHeightChange();
    void btnRotLeftClick(int tag);
    void btFirstClick();
    void btPriorClick();
    void btNextClick();
    void btLastClick();
    void btAnimateClick();
    void Anim3dTimer();
    void btnPrintClick();
    void popCopyToClipClick();
    void popSaveToFileClick();
    bool SaveToFile(const QString& fileName, int32_t right, int32_t bottom, bool asMetafile);
    // The image the surface shows (0-based), -1 when none.
    int surfaceImage() const { return m_surfaceImage; }

private:
    void buildControls();
    void showImage(int image);
    int m_surfaceImage = -1;
};

// The 3D window while OVShow3D runs, or null.
Tfm3D* openView3D();
// Turns every image of the acquisition (frames and maximum images) half a turn.
void halfTurn(TAcqui& acq);

} // namespace analysis
} // namespace orvobox
