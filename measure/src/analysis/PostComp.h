#pragma once
// TfmPostComp: the posturography comparison window. Two posture acquisitions side by side
// ("Fermés" first, "Ouverts" second), each with its summary image and seventeen stabilometric
// values, and the Romberg ratios (first over second, in percent) of eight of them. Works on its
// own acquisition objects; the library's current acquisition is not touched. Created per
// OVPostComp.
#include "analysis/AnalysisWindow.h"

#include <QMap>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvobox {
class TAcqui;
class TResultPosturo;
}

namespace orvobox::analysis {

class PaintPanel;

class TfmPostComp : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmPostComp(QWidget* parent = nullptr);
    ~TfmPostComp() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    PaintPanel* dp1 = nullptr;
    PaintPanel* dp2 = nullptr;
    QMap<QString, QLineEdit*> fields;  // edLong1, edLong2, edRLength, ...
    QPushButton* btnclose = nullptr;
    QPushButton* btnPrint = nullptr;

    TAcqui& acquisition(int k) { return *m_acq[k]; }
    // Loads ID1 and ID2 and fills the window: 1, or -1 when either is not a posture acquisition
    // or cannot be loaded.
    int Prepare(const QString& Title1, const QString& Title2, int32_t ID1, int32_t ID2);
    void DisplayData();
    void btnPrintClick();

    static TfmPostComp* current();

private:
    std::unique_ptr<TAcqui> m_acq[2];
    std::unique_ptr<TResultPosturo> m_res[2];
};

} // namespace orvobox::analysis
