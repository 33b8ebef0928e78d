#pragma once
// The program's print preview: the report viewer under a toolbar for zoom, page navigation,
// printing and closing. A new window is made for every print, given its report and shown
// modally; it frees itself when closed. While the report prints, "&Quitter" cancels the print
// and closing waits for the print loop to end.
#include <orvo/platform/report/ReportViewer.h>

#include <QDialog>

class QButtonGroup;
class QLineEdit;
class QToolButton;

namespace orvo99 {

class TfmPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfmPreview(QWidget* owner = nullptr);

    // Gives the window its report (generated afresh) and refreshes the toolbar.
    void setReport(orvo::platform::report::Report* report);
    // The zoom buttons follow the viewer's zoom setting.
    void refreshZoomButtons();

    void FormCreate();
    void spbPreviewWholeClick();
    void spbPreviewWidthClick();
    void spbPreviewFirstClick();
    void spbPreviewPriorClick();
    void spbPreviewNextClick();
    void spbPreviewLastClick();
    // Enter in the page field: the page typed (an empty field does nothing).
    void mskPreviewPageKeyPress(int key);
    void ppViewer1PageChange();
    void ppViewer1PrintStateChange();
    void spbPreviewPrintClick();
    void spbPreviewCloseClick();
    // Keys 33..40 (page up/down, end, home, arrows); true when handled.
    bool FormKeyDown(int key);

    orvo::platform::report::ReportViewer* ppViewer1;
    QWidget* pnlPreviewBar;
    QToolButton *spbPreviewWhole, *spbPreviewWidth;
    QWidget* plNav;
    QToolButton *spbPreviewFirst, *spbPreviewPrior, *spbPreviewNext, *spbPreviewLast;
    QLineEdit* mskPreviewPage;
    QToolButton *spbPreviewPrint, *spbPreviewClose;

    // Whether the window waits for the print loop to end before it closes.
    bool closePending() const { return closePending_; }

public slots:
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QButtonGroup* zoomGroup_;
    bool closePending_ = false;
};

} // namespace orvo99
