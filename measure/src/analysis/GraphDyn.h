#pragma once
// TfmGraphDyn: the gait-curves window. Up to four dynamic measurements, one curve per foot on
// two charts (GLeft, GRight), of one quantity (surface, mean or peak pressure, speed,
// rotation), with the normality band of RefValue.DB behind them, time marks of the stance
// (report mode), the print request, chart files, clipboard copies and the series export.
// Created by OVInit (bit 0 of its flags) through the LibForm::GraphDyn factory.
#include "analysis/AnalysisWindow.h"
#include "analysis/GaitCurves.h"
#include "analysis/LoadCurves.h"

#include <orvo/platform/Chart.h>

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace orvobox {

class TAcqui;

namespace analysis {

class TfmGraphDyn : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmGraphDyn(uint32_t initFlags, QWidget* parent = nullptr);
    ~TfmGraphDyn() override;

    // --- data (1-based arrays: index 0 unused) ---
    std::array<int32_t, 5> GraphIDs{};
    std::array<QString, 5> GraphLegends;
    double YMin = 0;
    double YMax = 0;
    uint8_t GraphType = 0;
    bool Ready = false;
    uint8_t GraphCount = 0;
    uint8_t PenWidth = 1;

    // --- components ---
    QFrame* panLeft = nullptr;
    orvo::platform::Chart* GLeft = nullptr;
    orvo::platform::Chart* GRight = nullptr;
    std::shared_ptr<orvo::platform::ChartSeries> slRefMin, slRefMax, srRefMin, srRefMax;
    QCheckBox* cbDia = nullptr;
    QRadioButton* rbSurface = nullptr;
    QRadioButton* rbPMoy = nullptr;
    QRadioButton* rbPMax = nullptr;
    QRadioButton* rbSpeed = nullptr;
    QRadioButton* rbRotation = nullptr;
    QToolButton* sbWidthUp = nullptr;
    QToolButton* sbWidthDown = nullptr;
    QCheckBox* cb3D = nullptr;
    QCheckBox* cbLib = nullptr;
    QFrame* plRef = nullptr;
    QCheckBox* cbRef = nullptr;
    std::array<QToolButton*, 4> btMoveL{};  // left, up, right, down (tags 0..3)
    std::array<QToolButton*, 4> btMoveR{};
    std::array<QFrame*, 5> Col{};            // Col[1]..Col[4]
    QLabel* labRAZTime = nullptr;
    QPushButton* btRazLeft = nullptr;
    QPushButton* btRazRight = nullptr;
    QCheckBox* cbPC = nullptr;
    QRadioButton* rdbImages = nullptr;
    QRadioButton* rdbTime = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnclose = nullptr;
    QMenu* popCopyLeft = nullptr;
    QMenu* popCopyRight = nullptr;

    // --- curves ---
    void Init(const QString& Title, int CurveType, bool Diagonal);
    void ClearGraph();
    bool AddGraph(const QString& Legend, int32_t ID);
    void SetLegend();
    void rbSurfaceClick(int tag);
    void cbDiaClick();
    // The measurement series of a chart (1 left, 2 right), reference curves excluded.
    QList<const orvo::platform::ChartSeries*> measurementSeries(int chart) const;

    // --- window ---
    int ShowGraph();  // the show procedure; 0 without a measurement
    bool SaveToFile(int chart, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile);
    void btncloseClick();
    void btnPrintClick();
    void sbWidthDownClick();
    void sbWidthUpClick();
    void SetGraphPenWidth();
    void cb3DClick();
    void cbLibClick();
    void cbRefClick();
    void btnMoveLeftClick(int tag);
    void btnMoveLeftRClick(int tag);
    void rdbImagesClick();
    void btRazLeftClick();
    void btRazRightClick();
    void popCopyToClipClick(int tag);
    void popSavetofileClick(int tag);
    void popExportSeriesClick(int tag);

    // Time marks, side 1 left, 2 right; value is the bottom-axis value under the pointer.
    void markPress(int side, double value);
    void markMove(int side, double value);
    void markRelease(int side);
    // The texts of the marks and phases of a side with their places on a drawing width pixels
    // wide (0: the chart as shown): x, and the offset from the bottom of the chart's axis-title
    // band (the mark names above the plot bottom are not listed). Every text lies whole within
    // the width, so a chart printed narrower than the window keeps its times and units.
    using MarkText = analysis::MarkText;
    QList<MarkText> markTexts(int side, int width = 0) const;
    // Picked mark of each side (0 none, 1..4), shared by the whole library.
    static int PickedMark[3];

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void buildControls(uint32_t initFlags);
    void readNormality(int type, bool negateRight);
    void resetReferences(bool verticalToo);
    void applyAbscissa();
    orvo::platform::Chart* chart(int side) const { return side == 1 ? GLeft : GRight; }
    // The acquisition whose marks the window edits: the last added measurement, loaded into
    // the current acquisition when another one is current. Null when there is none.
    TAcqui* markAcquisition() const;
    void saveMarks(TAcqui& acq);
    void drawMarks(int side, QPainter& p, const orvo::platform::ChartGeometry& g);

    QButtonGroup* m_types = nullptr;
    QList<std::shared_ptr<orvo::platform::ChartSeries>> m_left, m_right;  // measurement series
};

// The window created by OVInit, or null.
TfmGraphDyn* fmGraphDyn();

} // namespace analysis
} // namespace orvobox
