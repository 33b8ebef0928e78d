#pragma once
// AnalysisWindow: what every analysis window of the library shares.
//  - It is modal, run through the dialog service under its class name (tests drive the live
//    window by that id), and declared to OVShowDlgbox by its dialog code while it lives.
//  - Frame by host kind: host kind 2 gets a borderless window, always on top, without border
//    icons; any other host opens it maximized.
//  - Print request: the window stops being on top, disables its print button, sends 0x7F11 to
//    the host and waits for the host to build its report (the host calls the window's
//    chart-to-file export meanwhile), then enables the button and restores the on-top state it
//    had before.
//  - Chart to file: one chart as a bitmap or metafile of the given size, through the chart
//    layer (the window's own chart keeps its size); a relative name goes to the private
//    temporary folder.
//  - Chart copies for host kind 2: each chart goes to the clipboard as an image and a 0x7F16
//    notice is posted with its code, 200 ms apart.
#include <orvo/platform/Chart.h>

#include <QDialog>
#include <QList>
#include <QString>
#include <cstdint>
#include <utility>

class QAbstractButton;

namespace orvobox::analysis {

class AnalysisWindow : public QDialog {
    Q_OBJECT
public:
    // dialogId: the class name (dialog service id); dialogCode: TDialogCode for OVShowDlgbox, 0 for
    // a window OVShowDlgbox does not reach.
    AnalysisWindow(const QString& dialogId, int dialogCode, QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    QString dialogId() const { return m_dialogId; }
    // Host kind 2 (always on top, borderless).
    static bool compactHost();
    // Chart popups wanted (bit 9 of the start flags).
    static bool chartPopups();
    // Report mode (bit 7 of the start flags).
    static bool reportMode();

    // A minimized window returns to normal, then the modal run; its result.
    int runModal();
    // The print request with the button that asked for it; the host's answer.
    intptr_t printRequest(int printKind, int graphType, intptr_t lParam, QAbstractButton* printButton);
    // The chart as a Width x Height file; report mode widens the bottom margin to 15 % for the
    // output. False for a size beyond the picture limits or a file that cannot be written.
    static bool chartToFile(orvo::platform::Chart* chart, const QString& fileName, int64_t width, int64_t height,
                            bool asMetafile);
    // Host kind 2: the charts to the clipboard in turn with their notices.
    static void copyChartsForHost(const QList<std::pair<orvo::platform::Chart*, int>>& charts);
    // Is the window on top now.
    bool onTop() const;
    void setOnTop(bool on);

protected:
    // Applies the frame of the host kind (call at the end of the constructor).
    void applyHostFrame();

private:
    QString m_dialogId;
    int m_dialogCode;
};

} // namespace orvobox::analysis
