#pragma once
// TfmGraphDynLR: the left and right feet of a dynamic acquisition superimposed, frame by frame:
// contact surface, mean and peak pressure on three charts, the two footprints of a selected frame
// and that frame's six values. The frame is picked with the mouse on any chart.
//
// TfmGraphDynSP: the three quantities of one foot on one chart (surface on the right axis), with
// the foot's stance time marks T1..T4 in report mode.
//
// Both show the library's current acquisition (loaded when another one is current), modal,
// created and freed by their exports.
#include "analysis/AnalysisWindow.h"
#include "analysis/LoadCurves.h"

#include <orvo/platform/Chart.h>

#include <array>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace orvobox::analysis {

class TfmGraphDynLR : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmGraphDynLR(QWidget* parent = nullptr);
    ~TfmGraphDynLR() override;

    // --- own fields ---
    uint16_t PenWidth = 1;
    int32_t ID = 0;
    uint16_t LeftIndex = 0;   // 0-based images of the acquisition
    uint16_t RightIndex = 0;
    uint8_t View = 0;
    // The left button is held on one of the charts (library-wide).
    static bool MouseHeld;

    // --- components ---
    QWidget* dpLeft = nullptr;
    QWidget* dpRight = nullptr;
    QLineEdit *SurfL = nullptr, *PAvgL = nullptr, *PMaxL = nullptr;
    QLineEdit *SurfR = nullptr, *PAvgR = nullptr, *PMaxR = nullptr;
    QRadioButton* rdbImages = nullptr;
    QRadioButton* rdbTime = nullptr;
    QToolButton* sbWidthUp = nullptr;
    QToolButton* sbWidthDown = nullptr;
    QCheckBox* cb3D = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnclose = nullptr;
    orvo::platform::Chart* chSurf = nullptr;
    orvo::platform::Chart* chAvg = nullptr;
    orvo::platform::Chart* chMax = nullptr;
    std::shared_ptr<orvo::platform::ChartSeries> sSurfL, sAvgL, sMaxL, sSurfR, sAvgR, sMaxR;
    std::array<QMenu*, 4> popups{};  // by tag 1..3

    // The chart of a number: 1 chSurf, 2 chAvg, any other chMax.
    orvo::platform::Chart* chartOf(int number) const;
    // Selects the frames of a frame number of the window (0 counts as 1, above H the maximum images).
    void selectImage(int image);

    bool GraphDynLRInit();
    void SetLegend();
    void SetGraphPenWidth();
    void sbWidthUpClick();
    void sbWidthDownClick();
    void cb3DClick();
    void rdbImagesClick();
    void btnPrintClick();
    bool SaveToFile(int chart, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile);
    void popCopyToClipClick(int tag);
    void popSaveToFileClick(int tag);
    void popExportSeriesClick(int tag);
    // Mouse on a chart: value is the chart's bottom-axis value under the pointer.
    void chartPress(double value);
    void chartMove(double value);
    void chartRelease();
    // The six values shown (surface, mean, peak; left then right).
    QStringList valueTexts() const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildControls();
    void updateValues();
    void paintFoot(QPainter& p, QSize size, int image);
    void drawAfter(QPainter& p, const orvo::platform::ChartGeometry& g);
    QWidget* m_panLeft = nullptr;
};

// The left/right window while its export runs, or null.
TfmGraphDynLR* openGraphDynLR();
// The acquisition the curve windows show: ID in the current acquisition (loaded when another one
// is current); null when it cannot be loaded, is not dynamic or no frame carries a load.
TAcqui* loadCurveAcquisition(int32_t id);

} // namespace orvobox::analysis
