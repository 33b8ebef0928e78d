#pragma once
// Real-size printing: the footprint of slot 1 scaled to the screen with a movable frame of the
// chosen paper's printable size; printing crops the frame out of a picture rendered at 96 pixels
// per inch, so that a millimetre of the plate prints as a millimetre of paper.
//
// The scales follow the plate of the measurement (Plates.db): the screen shows its larger side
// on 544 pixels, the print picture is its size in millimetres at 96 pixels per inch.
#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <memory>

class QLabel;
class QPushButton;
class QSpinBox;

namespace Ui { class TfmRealSize; }
namespace orvo::platform { class FormStorage; class FrameOverlay; class RadioGroup; }

namespace orvo99 {

class TMesures;

// A plate's sensor grid and pitch (Plates.db), and its size in millimetres.
struct PlateGeometry {
    int id = 0;
    int columns = 0, rows = 0;
    double sensorWidth = 0, sensorHeight = 0;   // mm
    double widthMm() const { return columns * sensorWidth; }
    double heightMm() const { return rows * sensorHeight; }
    bool valid() const { return columns > 0 && rows > 0 && sensorWidth > 0 && sensorHeight > 0; }
};

// The plate of acquisition id: the library loads it (its plate type is the plate's ID_Pla) and
// Plates.db of the database (read-only) gives the grid; invalid when either fails.
PlateGeometry plateOfAcquisition(int32_t id, const QString& database = QStringLiteral("DB"));

// The window's scales for a plate of width x height millimetres.
struct RealSizeScale {
    static constexpr int kScreen = 544;     // pixels of the plate's larger side on the screen
    double s = 1.7;                         // screen pixels per millimetre
    QSize panel{kScreen, kScreen};          // the plate on the screen
    QSize bitmap{1209, 1209};               // the plate at 96 pixels per inch

    static RealSizeScale of(double widthMm, double heightMm);
    // Millimetres of paper in screen pixels (nearest integer).
    int px(double mm) const;
    // The part of the print picture under a frame of the panel (the frame's corner and size
    // scaled by bitmap / panel, each to the nearest integer); it may reach beyond the picture.
    QRect crop(const QRect& frame) const;
};

// Printable width x height (mm) of the paper formats: A4 portrait, A4 landscape, A3 portrait,
// custom 340 x 340 mm.
constexpr std::array<QSize, 4> PaperFormats{{{190, 270}, {270, 190}, {270, 380}, {320, 320}}};

class TfmRealSize : public QDialog {
    Q_OBJECT
public:
    // mesures: slot 1 is printed. The stored paper format is read from ORVO.INI of the program
    // folder.
    explicit TfmRealSize(TMesures& mesures, QWidget* parent = nullptr);
    ~TfmRealSize() override;

    // Modal (dialog id "fmRealSize").
    int ShowModal();

    void FormCreate();
    void PanDisplayPaint(QWidget* panel);
    void MoveRect(int left, int top);
    void panDisplayMouseDown(int x, int y);
    void PanDisplayMouseMove(int x, int y);
    void panDisplayMouseUp();
    void DimXChange();
    void DimYChange();
    void rgFormatsClick();
    void btPrintClick();
    void btCloseClick();
    void FormHide();

    // The frame in panel pixels (left, top, width, height).
    QRect frame() const { return QRect(left_, top_, frameW_, frameH_); }
    const RealSizeScale& scale() const { return scale_; }
    const PlateGeometry& plate() const { return plate_; }
    int format() const;
    bool dragging() const { return dragging_; }

    orvo::platform::RadioGroup* rgFormats;
    QLabel* labPlate;
    QSpinBox *DimX, *DimY;
    QWidget* panDisplay;
    QPushButton *btPrint, *btClose;
    std::unique_ptr<orvo::platform::FormStorage> SaveForm;
    orvo::platform::FrameOverlay* frameOverlay;

protected:
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    std::unique_ptr<Ui::TfmRealSize> ui;
    TMesures& mesures_;
    PlateGeometry plate_;
    RealSizeScale scale_;
    int left_ = 0, top_ = 0, frameW_ = 0, frameH_ = 0;
    QPoint grab_;
    bool dragging_ = false;
};

} // namespace orvo99
