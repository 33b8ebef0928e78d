/*
 * Shows a report in a print-preview window: a toolbar of zoom, page-navigation, print and quit
 * buttons above a ReportViewer, which does the drawing, paging and printing. The buttons and the
 * navigation keys call the viewer, and its pageChanged and printStateChanged signals update the
 * page field and the cursors. The event filter sees keys before any control does, so the arrow and
 * page keys turn pages wherever the focus is. A close asked for while a print runs cancels the
 * print, sets closePending_ and leaves the window open; the print handler closes it once print()
 * has returned.
 */
#include "Preview.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvo99 {

using orvo::platform::report::ReportViewer;

namespace {

// Makes a 33×32 toolbar button with a 20×20 standard icon; flat turns on auto-raise, used for the
// navigation buttons. NoFocus keeps a click from taking the keyboard focus away from where it was.
QToolButton* button(QWidget* parent, const QString& name, QStyle::StandardPixmap glyph, const QString& hint,
                    bool flat = false) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(33, 32);
    b->setToolTip(hint);
    b->setAutoRaise(flat);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The style has no printer among its standard glyphs: a small one drawn in the palette's colours.
QIcon printerGlyph(const QPalette& pal) {
    // The pixmap starts transparent so only the drawn shapes show. The half-pixel coordinates put
    // the thin outlines on pixel centres.
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pal.color(QPalette::ButtonText), 1.2));
    p.setBrush(pal.color(QPalette::Base));
    p.drawRect(QRectF(5.5, 1.5, 9, 6));                 // paper in
    p.setBrush(pal.color(QPalette::Mid));
    p.drawRoundedRect(QRectF(1.5, 7.5, 17, 7.5), 1.5, 1.5); // body
    p.setBrush(pal.color(QPalette::Base));
    p.drawRect(QRectF(5.5, 12.5, 9, 6));                // paper out
    p.drawLine(QPointF(7.5, 15), QPointF(12.5, 15));
    return QIcon(pm);
}

} // namespace

TfmPreview::TfmPreview(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("fmPreview"));
    setWindowTitle(QStringLiteral("Aperçu avant impression"));
    // The dialog deletes itself once closed, so a pointer to it must not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);
    // Asks for a title bar without the platform's default window buttons, so closing goes through
    // Quitter or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizeGripEnabled(false);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    pnlPreviewBar = new QWidget(this);
    pnlPreviewBar->setObjectName(QStringLiteral("pnlPreviewBar"));
    pnlPreviewBar->setAutoFillBackground(true);
    QPalette pal = pnlPreviewBar->palette();
    // The bar is filled with the active highlight colour.
    pal.setColor(QPalette::Window, pal.color(QPalette::Active, QPalette::Highlight));
    pnlPreviewBar->setPalette(pal);
    auto* bar = new QHBoxLayout(pnlPreviewBar);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(2);

    spbPreviewWhole = button(pnlPreviewBar, QStringLiteral("spbPreviewWhole"), QStyle::SP_FileDialogContentsView,
                             QStringLiteral("Zoom à la page"));
    spbPreviewWidth = button(pnlPreviewBar, QStringLiteral("spbPreviewWidth"), QStyle::SP_FileDialogListView,
                             QStringLiteral("Zoom à la largeur"));
    // The two zoom buttons form an exclusive group (ids 1 and 2), with whole page checked until
    // setReport syncs them with the viewer.
    for (QToolButton* b : {spbPreviewWhole, spbPreviewWidth})
        b->setCheckable(true);
    zoomGroup_ = new QButtonGroup(this);
    zoomGroup_->addButton(spbPreviewWhole, 1);
    zoomGroup_->addButton(spbPreviewWidth, 2);
    spbPreviewWhole->setChecked(true);

    plNav = new QWidget(pnlPreviewBar);
    plNav->setObjectName(QStringLiteral("plNav"));
    auto* nav = new QHBoxLayout(plNav);
    nav->setContentsMargins(8, 0, 8, 0);
    nav->setSpacing(1);
    spbPreviewFirst = button(plNav, QStringLiteral("spbPreviewFirst"), QStyle::SP_MediaSkipBackward, QString(), true);
    spbPreviewPrior = button(plNav, QStringLiteral("spbPreviewPrior"), QStyle::SP_MediaSeekBackward, QString(), true);
    mskPreviewPage = new QLineEdit(plNav);
    mskPreviewPage->setObjectName(QStringLiteral("mskPreviewPage"));
    // Accepts from zero to five digits, so an empty field is allowed. The width leaves room for
    // six zeros plus 12 pixels of padding.
    mskPreviewPage->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), mskPreviewPage));
    mskPreviewPage->setMaxLength(5);
    mskPreviewPage->setFixedWidth(mskPreviewPage->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    mskPreviewPage->setAlignment(Qt::AlignCenter);
    // The field takes focus only when clicked, not by tabbing.
    mskPreviewPage->setFocusPolicy(Qt::ClickFocus);
    spbPreviewNext = button(plNav, QStringLiteral("spbPreviewNext"), QStyle::SP_MediaSeekForward, QString(), true);
    spbPreviewLast = button(plNav, QStringLiteral("spbPreviewLast"), QStyle::SP_MediaSkipForward, QString(), true);
    for (QWidget* w : std::initializer_list<QWidget*>{spbPreviewFirst, spbPreviewPrior, mskPreviewPage, spbPreviewNext, spbPreviewLast})
        nav->addWidget(w);

    spbPreviewPrint = button(pnlPreviewBar, QStringLiteral("spbPreviewPrint"), QStyle::SP_DialogSaveButton,
                             QStringLiteral("Imprimer"));
    // The standard save glyph is replaced by the drawn printer.
    spbPreviewPrint->setIcon(printerGlyph(palette()));
    spbPreviewClose = new QToolButton(pnlPreviewBar);
    spbPreviewClose->setObjectName(QStringLiteral("spbPreviewClose"));
    spbPreviewClose->setText(QStringLiteral("&Quitter"));
    spbPreviewClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    spbPreviewClose->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    spbPreviewClose->setFixedHeight(32);
    spbPreviewClose->setFocusPolicy(Qt::NoFocus);

    bar->addWidget(spbPreviewWhole);
    bar->addWidget(spbPreviewWidth);
    bar->addWidget(plNav);
    bar->addWidget(spbPreviewPrint);
    bar->addWidget(spbPreviewClose);
    // The trailing stretch keeps the buttons packed on the left.
    bar->addStretch(1);
    root->addWidget(pnlPreviewBar);

    ppViewer1 = new ReportViewer(this);
    // Stretch factor 1 gives the viewer all the height the bar leaves.
    root->addWidget(ppViewer1, 1);

    connect(spbPreviewWhole, &QToolButton::clicked, this, &TfmPreview::spbPreviewWholeClick);
    connect(spbPreviewWidth, &QToolButton::clicked, this, &TfmPreview::spbPreviewWidthClick);
    connect(spbPreviewFirst, &QToolButton::clicked, this, &TfmPreview::spbPreviewFirstClick);
    connect(spbPreviewPrior, &QToolButton::clicked, this, &TfmPreview::spbPreviewPriorClick);
    connect(spbPreviewNext, &QToolButton::clicked, this, &TfmPreview::spbPreviewNextClick);
    connect(spbPreviewLast, &QToolButton::clicked, this, &TfmPreview::spbPreviewLastClick);
    connect(spbPreviewPrint, &QToolButton::clicked, this, &TfmPreview::spbPreviewPrintClick);
    connect(spbPreviewClose, &QToolButton::clicked, this, &TfmPreview::spbPreviewCloseClick);
    connect(ppViewer1, &ReportViewer::pageChanged, this, &TfmPreview::ppViewer1PageChange);
    connect(ppViewer1, &ReportViewer::printStateChanged, this, &TfmPreview::ppViewer1PrintStateChange);

    // The window sees the keys before its controls.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    // Translates the widget texts through the application dictionary before the size is set.
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    FormCreate();
}

void TfmPreview::FormCreate() {
    // 1024×768 becomes the restored size; the window then opens maximized.
    resize(1024, 768);
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfmPreview::setReport(orvo::platform::report::Report* report) {
    ppViewer1->setReport(report);
    refreshZoomButtons();
}

// Exclusivity is turned off while syncing because an exclusive group will not uncheck its checked
// button. This lets both buttons end up unchecked when the viewer's zoom is neither whole page nor
// page width.
void TfmPreview::refreshZoomButtons() {
    zoomGroup_->setExclusive(false);
    spbPreviewWhole->setChecked(ppViewer1->zoomSetting() == ReportViewer::ZoomSetting::WholePage);
    spbPreviewWidth->setChecked(ppViewer1->zoomSetting() == ReportViewer::ZoomSetting::PageWidth);
    zoomGroup_->setExclusive(true);
}

void TfmPreview::spbPreviewWholeClick() {
    ppViewer1->setZoomSetting(ReportViewer::ZoomSetting::WholePage);
    refreshZoomButtons();
    pnlPreviewBar->update();
}

void TfmPreview::spbPreviewWidthClick() {
    ppViewer1->setZoomSetting(ReportViewer::ZoomSetting::PageWidth);
    refreshZoomButtons();
    pnlPreviewBar->update();
}

void TfmPreview::spbPreviewFirstClick() { ppViewer1->firstPage(); }
void TfmPreview::spbPreviewPriorClick() { ppViewer1->priorPage(); }
void TfmPreview::spbPreviewNextClick() { ppViewer1->nextPage(); }
void TfmPreview::spbPreviewLastClick() { ppViewer1->lastPage(); }

// Only Return or Enter act. The trimmed text is parsed, so "12" goes to page 12, while an empty
// field gives ok false and nothing happens.
void TfmPreview::mskPreviewPageKeyPress(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return;
    bool ok = false;
    const int page = mskPreviewPage->text().trimmed().toInt(&ok);
    if (ok)
        ppViewer1->gotoPage(page);
}

void TfmPreview::ppViewer1PageChange() {
    // A current page of 0 or less leaves the field empty.
    mskPreviewPage->setText(ppViewer1->currentPage() > 0 ? QString::number(ppViewer1->currentPage()) : QString());
}

void TfmPreview::ppViewer1PrintStateChange() {
    // While printing, the page field is disabled and the bar and viewer show a wait cursor. The
    // quit button keeps an arrow because it is how the print is cancelled.
    const bool busy = ppViewer1->busy();
    mskPreviewPage->setEnabled(!busy);
    if (busy) {
        pnlPreviewBar->setCursor(Qt::WaitCursor);
        ppViewer1->viewport()->setCursor(Qt::WaitCursor);
        spbPreviewClose->setCursor(Qt::ArrowCursor);
    } else {
        pnlPreviewBar->unsetCursor();
        ppViewer1->viewport()->unsetCursor();
        spbPreviewClose->unsetCursor();
    }
    // Shows the new cursor without waiting for the mouse to move.
    QCursor::setPos(QCursor::pos());
}

// print() returns only once printing has ended. If Escape or a window close came meanwhile, they
// cancelled the print and set closePending_, and the window closes here.
void TfmPreview::spbPreviewPrintClick() {
    ppViewer1->print();
    if (closePending_) {
        closePending_ = false;
        close();
    }
}

// During a print, Quitter cancels it and the window stays open; otherwise it closes.
void TfmPreview::spbPreviewCloseClick() {
    if (ppViewer1->busy())
        ppViewer1->cancelPrint();
    else
        close();
}

// Returns true when the key was a navigation key: PageUp or Left goes back one page, PageDown or
// Right forward, End or Down to the last page, Home or Up to the first.
bool TfmPreview::FormKeyDown(int key) {
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_Left: ppViewer1->priorPage(); return true;
    case Qt::Key_PageDown:
    case Qt::Key_Right: ppViewer1->nextPage(); return true;
    case Qt::Key_End:
    case Qt::Key_Down: ppViewer1->lastPage(); return true;
    case Qt::Key_Home:
    case Qt::Key_Up: ppViewer1->firstPage(); return true;
    default: return false;
    }
}

// Return or Enter in the page field jumps to the typed page and is consumed. Any other navigation
// key turns the page whichever widget it came from, but in the page field it is not consumed, so
// the edit also moves its text cursor.
bool TfmPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (watched == mskPreviewPage && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            mskPreviewPageKeyPress(k->key());
            return true;
        }
        // The window sees the keys first; the page field still gets its editing keys.
        if (FormKeyDown(k->key()) && watched != mskPreviewPage)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Handles keys that reach the dialog itself rather than one of its filtered children.
void TfmPreview::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

// Escape while printing cancels the print and marks the close as pending instead of closing.
void TfmPreview::reject() {
    if (ppViewer1->busy()) {
        ppViewer1->cancelPrint();
        closePending_ = true;
        return;
    }
    QDialog::reject();
}

// A close request while printing is ignored and left pending until print() returns in
// spbPreviewPrintClick.
void TfmPreview::closeEvent(QCloseEvent* event) {
    if (ppViewer1->busy()) {
        // Cancel; the window closes when the print loop has ended.
        ppViewer1->cancelPrint();
        closePending_ = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace orvo99
