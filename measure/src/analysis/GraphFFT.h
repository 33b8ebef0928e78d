#pragma once
// TfmFFT: the spectrum window. The power spectra of the antero-posterior and the lateral sway of
// the current posture acquisition in two charts sharing one vertical scale, linear or
// logarithmic, with pen width, 3D, print request, chart files, clipboard copies and the series
// export. One window exists at a time, only during OVGraphFFT.
#include "analysis/AnalysisWindow.h"

#include <orvo/platform/Chart.h>

#include <memory>

class QCheckBox;
class QMenu;
class QPushButton;
class QToolButton;

namespace orvobox::analysis {

class TfmFFT : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmFFT(QWidget* parent = nullptr);
    ~TfmFFT() override;

    orvo::platform::Chart* chAnt = nullptr;
    orvo::platform::Chart* chLat = nullptr;
    std::shared_ptr<orvo::platform::ChartSeries> sAnt, sLat;
    QToolButton* sbWidthUp = nullptr;
    QToolButton* sbWidthDown = nullptr;
    QCheckBox* cb3D = nullptr;
    QCheckBox* cbLog = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnclose = nullptr;
    QMenu* popAnt = nullptr;
    QMenu* popLat = nullptr;
    uint8_t PenWidth = 1;

    // Both spectra of the current acquisition; false (charts empty) when it is not a posture
    // acquisition or its frequency is not above 0.
    bool FillGraph();
    // Chart 0 antero-posterior, 1 lateral, as a Right x Bottom picture; false for another chart,
    // a size out of limits or a failed write.
    bool SaveToFile(int chart, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile);

    void cbLogClick();
    void cb3DClick();
    void sbWidthUpClick();
    void sbWidthDownClick();
    void btnPrintClick();
    void popCopyClick(int chart);
    void popSaveClick(int chart);
    void popExpSerieAntClick();

    // The open window, or null.
    static TfmFFT* current();

private:
    void applyPenWidth();
};

} // namespace orvobox::analysis
