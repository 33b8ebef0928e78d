#pragma once
// The image mosaic: the images of the current slot's measurement side by side in an n x n grid,
// paged and zoomed; for a dynamic measurement the four gait instants T1..T4 of each foot are
// marked by clicking images (the library keeps them with the acquisition), and the window shows
// the times and the three phases between them in ms and in percent of the foot's images. A
// double click chooses the image for the main window and closes. Printed as ppMosaic.
//
// Every value comes from the current slot when the window opens: the acquisition, its image
// count, its kind (dynamic or posturography), the right foot's offset and the marks edited.
#include "Print.h"

#include <QDialog>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;

namespace Ui { class TfmMosaiq; }

namespace orvo99 {

class TMesures;

// The grid's paging and zoom, without widgets. Images are numbered within the shown foot from 1;
// the grid holds n x n cells and shows the images first..last.
struct MosaicPaging {
    enum Tag : int { ZoomIn = 1, ZoomOut = 2, GoPrev = 5, GoNext = 6 };
    int count = 1;          // images of the measurement (of one foot for a dynamic one)
    int first = 1, last = 1;
    int n = 1;
    bool zoomInEnabled = true, zoomOutEnabled = false;

    // The grid that holds first..last: the smallest n whose square is at least their number.
    static int gridOf(int first, int last);
    // Images 1..last (last at most count); B_ZoomOut off, B_ZoomIn on unless the grid is 2 x 2
    // or smaller already.
    void start(int imageCount, int lastImage);
    // One step of the buttons by their Tag; other tags change nothing.
    void step(int tag);
    // The image under (x, y) of an area w x h: 0 outside the n x n cells and after the last image.
    int imageAt(int x, int y, int w, int h) const;
};

// The gait-time texts of one foot from its four marks (image numbers, -1 when unset), the
// milliseconds per image and the foot's image count: each time in ms and in percent, each phase
// between consecutive marks likewise; empty where a mark is missing, "#" for a percent of 0 images.
GaitTimeTexts gaitTimeTexts(const std::array<int32_t, 4>& marks, double msPerImage, int count);

class TfmMosaiq : public QDialog {
    Q_OBJECT
public:
    // mesures: the display slots; the current slot's measurement is shown.
    TfmMosaiq(TMesures& mesures, QWidget* parent = nullptr);
    ~TfmMosaiq() override;

    // Set by the opener before ShowModal: the images shown (first 1, last the image count but at
    // most 100), the foot buttons' visibility and which is down.
    void setRange(int first, int last);
    void setFeet(bool visible, bool left);

    // Takes the current slot's measurement, shows the gait times of a dynamic one, then runs the
    // window modally (dialog id "fmMosaiq").
    int ShowModal();
    // Called by the opener's ShowModal (tests call it to open the window without a modal loop).
    void prepare();

    void FormShow();
    void FormHide();
    void FormPaint(QWidget* area);
    // (x, y) in the mosaic area.
    void FormMouseDown(int x, int y);
    // Sets the next gait mark on the image under the last mouse-down (dynamic only).
    void FormClick();
    // Chooses the image under the last mouse-down for the main window and closes.
    void FormDblClick();
    void B_Zoom(int tag);
    void ZoomIn(bool enabled);
    void ZoomOut(bool enabled);
    void B_LeftFootClick();
    void btRAZClick();
    void btPrintClick();
    void UpdateTimes();

    // What the mosaic report prints: the range as the library numbers it (the right foot's
    // shifted), the kind, and the gait-time texts.
    MosaicSheet sheet() const;

    const MosaicPaging& paging() const { return paging_; }
    int32_t id() const { return id_; }
    bool dynamic() const { return kind_ == 1; }
    // 1 left, 2 right.
    int set() const;
    // A click waits for the double-click time to pass.
    bool clickPending() const { return clickTimer_.isActive(); }
    // The image a double click chose (0: none).
    int ChosenImage = 0;
    // Presses the main window's foot button (1 left, 2 right) after a double click.
    std::function<void(int foot)> OnFootChosen;

    QWidget *P_Boutons, *panDyn, *panMosaic;
    QToolButton *B_LeftFoot, *B_RightFoot, *B_GoPrev, *B_GoNext, *B_ZoomIn, *B_ZoomOut, *btPrint;
    QPushButton *btRAZ, *btClose;
    QLabel *stT1, *stT2, *stT3, *stT4, *stT1PC, *stT2PC, *stT3PC, *stT4PC;
    QLabel *stPH1, *stPH2, *stPH3, *stPH1PC, *stPH2PC, *stPH3PC;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void repaintMosaic();
    // One gait mark of the shown foot; false (and the message) when the library could not store it.
    bool setMark(int index, int32_t value);
    std::unique_ptr<Ui::TfmMosaiq> ui;
    TMesures& mesures_;
    MosaicPaging paging_;
    int slot_ = 1;
    int32_t id_ = 0;
    int kind_ = 0;
    QPoint down_;
    bool doubleClicked_ = false;
    bool configSaved_ = false;
    // A click acts once the double-click interval has passed without a second click.
    QTimer clickTimer_;
};

} // namespace orvo99
