#pragma once
// AnalysisWindow: what every analysis window of the library shares.
//  - It is modal, run through the dialog service under its class name (tests drive the live
//    window by that id), and declared to OVShowDlgbox by its dialog code while it lives.
//  - Frame: each window states its border and border icons, whether it opens maximized and
//    whether it takes the compact host's look (WindowFrame); host kind 2 gets a borderless
//    window, always on top, without border icons.
//  - Print request: the window disables its print button, sends 0x7F11 to the host and waits
//    for the host to build its report (the host calls the window's chart-to-file export
//    meanwhile), then enables the button. A window whose frame says so is not on top during
//    the request and is always on top after it, whatever it was before.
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

// The frame of an analysis window.
struct WindowFrame {
    bool sizeable = true;          // false: a single border, the size it is shown (or maximized) at
    bool minMaxButtons = true;     // minimize and maximize beside the system menu and close box
    bool maximized = true;         // opens maximized (outside the compact host's look)
    bool compactHostLook = true;   // host kind 2: borderless, always on top, no border icons
    bool onTopAfterPrint = true;   // the print request's form-style changes (normal during, on top after)
};

// A chart as a bitmap file of size, drawn at the save scale (finer than size, for paper) when
// one is in force.
bool saveChartBitmap(const orvo::platform::Chart& chart, const QString& path, const QSize& size);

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
    // The chart as a Width x Height file. reportMargin: in report mode the bottom margin widens
    // to 15 % for the output (the gait charts, whose mark texts print below the axis); the other
    // charts go to the file as they are drawn. False for a size beyond the picture limits or a
    // file that cannot be written.
    static bool chartToFile(orvo::platform::Chart* chart, const QString& fileName, int64_t width, int64_t height,
                            bool asMetafile, bool reportMargin);
    // Host kind 2: the charts to the clipboard in turn with their notices.
    static void copyChartsForHost(const QList<std::pair<orvo::platform::Chart*, int>>& charts);
    // Is the window on top now.
    bool onTop() const;
    void setOnTop(bool on);
    // Runs a modal step (a series export) with the window not on top, and leaves it always on
    // top afterwards, whatever it was before.
    template <class Step>
    void asNormalThenOnTop(Step step) {
        setOnTop(false);
        step();
        setOnTop(true);
    }
    const WindowFrame& frame() const { return m_frame; }

protected:
    // Applies the window's frame for the host kind (call at the end of the constructor).
    void applyHostFrame(const WindowFrame& frame = {});
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void fixSize();

    QString m_dialogId;
    int m_dialogCode;
    WindowFrame m_frame;
};

} // namespace orvobox::analysis
