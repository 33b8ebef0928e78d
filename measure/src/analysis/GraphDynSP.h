#pragma once
// TfmGraphDynSP: the contact surface (right axis), mean and peak pressure of one foot of a dynamic
// acquisition on one chart, with the foot's stance time marks T1..T4 and the phases between them
// in report mode. Created, shown modally and freed by OVGraphDynSP.
#include "analysis/AnalysisWindow.h"
#include "analysis/LoadCurves.h"

#include <orvo/platform/Chart.h>

#include <memory>

class QCheckBox;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace orvobox::analysis {

class TfmGraphDynSP : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmGraphDynSP(QWidget* parent = nullptr);
    ~TfmGraphDynSP() override;

    uint16_t PenWidth = 1;
    uint8_t Side = 0;
    int32_t ID = 0;
    static int PickedMark;  // 0 none, 1..4 (library-wide)

    orvo::platform::Chart* ch = nullptr;
    std::shared_ptr<orvo::platform::ChartSeries> sSurf, sMax, sAvg;
    QPushButton* btRaz = nullptr;
    QCheckBox* cbPC = nullptr;
    QCheckBox* cb3D = nullptr;
    QToolButton* sbWidthUp = nullptr;
    QToolButton* sbWidthDown = nullptr;
    QPushButton* btnPrint = nullptr;
    QRadioButton* rdbImages = nullptr;
    QRadioButton* rdbTime = nullptr;
    QPushButton* btnclose = nullptr;
    QMenu* popup = nullptr;

    bool GraphDynSPInit();
    void SetLegend();
    void SetGraphPenWidth();
    void sbWidthUpClick();
    void sbWidthDownClick();
    void cb3DClick();
    void rdbImagesClick();
    void btnPrintClick();
    void btRazClick();
    bool SaveToFile(const QString& fileName, int32_t right, int32_t bottom, bool asMetafile);
    void popCopyToClipClick();
    void popSaveToFileClick();
    void markPress(double value);
    void markMove(double value);
    void markRelease();
    // The mark and phase texts drawn below the chart, with their places on a drawing width
    // pixels wide (0: the chart as shown), each whole within that width.
    QList<MarkText> markTexts(int width = 0) const;

private:
    void buildControls();
    TAcqui* markAcquisition() const;
    void saveMarks();
    void drawMarks(QPainter& p, const orvo::platform::ChartGeometry& g);
};

// The single-foot window while its export runs, or null.
TfmGraphDynSP* openGraphDynSP();

} // namespace orvobox::analysis
