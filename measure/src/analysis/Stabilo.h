#pragma once
// TfmStabilo: the stabilogram window. One posture acquisition (loaded into the window's own
// acquisition object) as three curves over its images: the antero-posterior and the lateral
// deviation of the centre of pressure from image 0 on one shared scale, and the postural
// instability with its degree-5 trend; the stabilometric values, the maximum image, the series
// export "stabilo.txt", chart copies and files, and the print request. Created per OVStabilo.
#include "analysis/AnalysisWindow.h"
#include "analysis/PostureFigures.h"

#include <orvo/platform/Chart.h>

#include <QMap>
#include <memory>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace orvobox {
class TAcqui;
class TResultPosturo;
}

namespace orvobox::analysis {

class PaintPanel;

class TfmStabilo : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmStabilo(QWidget* parent = nullptr);
    ~TfmStabilo() override;

    orvo::platform::Chart* GAnt = nullptr;
    orvo::platform::Chart* GLat = nullptr;
    orvo::platform::Chart* GIns = nullptr;
    std::shared_ptr<orvo::platform::ChartSeries> SAnt, SLat, sIns, sAveIns;
    QMap<QString, QLineEdit*> fields;  // edLength, edSurface, edLS, edSpeed, ed{Etd,Ecart,Speed}{Ant,Lat}
    QCheckBox* cb3D = nullptr;
    QCheckBox* cbLib = nullptr;
    QToolButton* sbWidthUp = nullptr;
    QToolButton* sbWidthDown = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnClose = nullptr;
    PaintPanel* panDisplay = nullptr;
    QMenu* popAnt = nullptr;
    QMenu* popLat = nullptr;
    QMenu* popIns = nullptr;
    int PenWidth = 1;

    TAcqui& acquisition() { return *m_acq; }
    const StabiloCurves& curves() const { return m_curves; }

    // Loads posture acquisition ID and fills the window: 1, or -1 when ID is not a posture
    // acquisition or cannot be loaded.
    int Init(const QString& Title, int32_t ID);
    void DrawGraph();
    // The point information of a click on point `point` of SAnt, SLat or sIns.
    void SAntClick(const orvo::platform::ChartSeries* series, int point);
    // Chart 0 GAnt, 1 GLat, 2 GIns as a Right x Bottom picture; false for another chart, a size
    // out of limits or a failed write.
    bool SaveToFile(int chart, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile);
    // Writes "stabilo.txt" to fileName (CR LF lines); false when it cannot be written.
    bool WriteSeries(const QString& fileName) const;

    void cb3DClick();
    void cbLibClick();
    void sbWidthUpClick();
    void sbWidthDownClick();
    void btnPrintClick();
    void popCopyClick(int chart);
    void popSaveClick(int chart);
    void pop_Ant_ExportClick();

    static TfmStabilo* current();
    // Places the three parts (and the charts inside them) for the window's size.
    void layoutHalves();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    orvo::platform::Chart* chart(int k) const { return k == 0 ? GAnt : (k == 1 ? GLat : GIns); }

    std::unique_ptr<TAcqui> m_acq;
    std::unique_ptr<TResultPosturo> m_res;
    StabiloCurves m_curves;
    QWidget* m_panLeft = nullptr;
    QWidget* m_panRight = nullptr;
    QWidget* m_panBottom = nullptr;
};

} // namespace orvobox::analysis
