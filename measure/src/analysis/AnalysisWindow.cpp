#include "analysis/AnalysisWindow.h"

#include "core/Globals.h"
#include "core/HostMessages.h"
#include "core/Pictures.h"
#include "draw/Output.h"

#include <orvo/platform/Chart.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WindowFit.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QWindow>

namespace orvobox::analysis {

AnalysisWindow::AnalysisWindow(const QString& dialogId, int dialogCode, QWidget* parent)
    : QDialog(parent), m_dialogId(dialogId), m_dialogCode(dialogCode)
{
    if (dialogCode != 0) SetDialogWindow(dialogCode, this);
}

AnalysisWindow::~AnalysisWindow()
{
    if (m_dialogCode != 0 && DialogWindow(m_dialogCode) == this) SetDialogWindow(m_dialogCode, nullptr);
}

bool AnalysisWindow::compactHost() { return HostKind == hkTavrine; }
bool AnalysisWindow::chartPopups() { return (InitOptions & ifChartPopups) != 0; }
bool AnalysisWindow::reportMode() { return (InitOptions & ifReportMode) != 0; }

void AnalysisWindow::applyHostFrame(const WindowFrame& frame)
{
    m_frame = frame;
    if (compactHost() && frame.compactHostLook) {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        return;
    }
    Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (frame.minMaxButtons) flags |= Qt::WindowMinMaxButtonsHint;
    if (!frame.sizeable) flags |= Qt::MSWindowsFixedSizeDialogHint;
    setWindowFlags(flags);
    if (frame.maximized) setWindowState(windowState() | Qt::WindowMaximized);
    else fixSize();
}

// A single border: the window keeps the size it is shown at. One that opens maximized is left
// to the window manager, which sizes it to the screen (a fixed size would keep the manager from
// maximizing it, and the window would lie off the screen); out of that state it keeps its size.
void AnalysisWindow::fixSize()
{
    if (m_frame.sizeable || (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    if (minimumSize() != size() || maximumSize() != size()) setFixedSize(size());
}

void AnalysisWindow::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange) {
        if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
            if (m_frame.sizeable) return;
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        } else {
            fixSize();
        }
    }
}

void AnalysisWindow::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
}

void AnalysisWindow::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // Whatever size it was made at, a window that is not maximized fits the screen it opens on.
    const bool fixed = !m_frame.sizeable && minimumSize() == maximumSize();
    if (fixed) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    orvo::platform::fitToScreen(this);
    if (fixed) setFixedSize(size());
}

int AnalysisWindow::runModal()
{
    if (windowState() & Qt::WindowMinimized) setWindowState(windowState() & ~Qt::WindowMinimized);
    return orvo::platform::dialogs().execDialog(this, m_dialogId);
}

bool AnalysisWindow::onTop() const
{
    if (const QWindow* w = windowHandle(); w && isVisible()) return w->flags().testFlag(Qt::WindowStaysOnTopHint);
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

void AnalysisWindow::setOnTop(bool on)
{
    // A shown window changes its native flags only: hiding a modal dialog would end its run.
    if (QWindow* w = windowHandle(); w && isVisible()) {
        w->setFlag(Qt::WindowStaysOnTopHint, on);
        return;
    }
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

intptr_t AnalysisWindow::printRequest(int printKind, int graphType, intptr_t lParam, QAbstractButton* printButton)
{
    if (m_frame.onTopAfterPrint) setOnTop(false);
    if (printButton) printButton->setEnabled(false);
    intptr_t answer = 0;
    try {
        answer = SendPrintRequest(printKind, graphType, lParam);
    } catch (...) {
    }
    if (printButton) printButton->setEnabled(true);
    if (m_frame.onTopAfterPrint) setOnTop(true);
    return answer;
}

bool saveChartBitmap(const orvo::platform::Chart& chart, const QString& path, const QSize& size)
{
    const int scale = draw::fileScale();
    if (scale <= 1 || !pictureSizeOk(int64_t(size.width()) * scale, int64_t(size.height()) * scale))
        return chart.saveBitmap(path, size);
    // Finer than asked: the chart layer draws its lines and texts at the finer resolution.
    return draw::saveBitmap(chart.toImage(size, scale), path);
}

bool AnalysisWindow::chartToFile(orvo::platform::Chart* chart, const QString& fileName, int64_t width,
                                 int64_t height, bool asMetafile, bool reportMargin)
{
    if (!chart || !pictureSizeOk(width, height) || fileName.isEmpty()) return false;
    const int savedMargin = chart->bottomMargin();
    if (reportMargin && reportMode()) chart->setBottomMargin(15);
    const QString path = outputPath(fileName);
    const QSize size{int(width), int(height)};
    bool ok = false;
    try {
        ok = asMetafile ? chart->saveMetafile(path, size) : saveChartBitmap(*chart, path, size);
    } catch (...) {
        ok = false;
    }
    chart->setBottomMargin(savedMargin);
    return ok;
}

void AnalysisWindow::copyChartsForHost(const QList<std::pair<orvo::platform::Chart*, int>>& charts)
{
    bool first = true;
    for (const auto& [chart, code] : charts) {
        if (!first) {
            // 200 ms between two copies, the host's messages handled meanwhile.
            QDeadlineTimer wait(200);
            while (!wait.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::max<qint64>(1, wait.remainingTime())));
                QThread::msleep(1);
            }
        }
        first = false;
        if (chart) chart->copyToClipboard(chart->size().isEmpty() ? QSize(400, 300) : chart->size(), false);
        PostChartCopied(code);
    }
}

} // namespace orvobox::analysis
