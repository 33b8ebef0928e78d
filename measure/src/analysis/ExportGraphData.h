#pragma once
// TfmExportGraphData: writes the values of a list of chart series into a text file, one line
// per series that has points (seriesText of the chart layer), CR LF line ends.
#include <orvo/platform/ChartSeries.h>

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;

namespace orvo::platform {
class FileNameEdit;
class GradientBackground;
}

namespace orvobox::analysis {

class TfmExportGraphData : public QDialog {
    Q_OBJECT
public:
    explicit TfmExportGraphData(QWidget* parent = nullptr);

    // Keeps Series (not owned) and runs the dialog modally (dialog service id
    // "TfmExportGraphData"): 1 after an export, 2 after "&Annuler" or the close box.
    int ShowModal(const QList<const orvo::platform::ChartSeries*>& Series);
    // Writes the file named in edtFileName; nothing for an empty name. On success the message
    // "Export completed successfully." and the dialog closes with 1; a file that cannot be
    // written shows an error box and the dialog stays open.
    void btnExportClick();

    orvo::platform::GradientBackground* background = nullptr;
    QLabel* Label1 = nullptr;
    orvo::platform::FileNameEdit* edtFileName = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    QList<const orvo::platform::ChartSeries*> m_series;
};

} // namespace orvobox::analysis
