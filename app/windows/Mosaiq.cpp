/*
 * Pages and zooms an n x n grid of the current slot's images, drawn by the library, and for a
 * dynamic measurement records the shown foot's four gait marks by clicking images. MosaicPaging
 * keeps first, last, n and the zoom buttons' states without widgets; TfmMosaiq steps it from the
 * buttons and maps mouse positions to images with imageAt. The library's options are saved when
 * the window shows and restored on hide or destruction, configSaved_ keeping save and restore
 * paired. A single click waits on clickTimer_ so that a double click, which picks an image and
 * closes, does not also set a mark. gaitTimeTexts turns the marks into the labels' texts, and
 * sheet() reads those labels back for printing.
 */
#include "Mosaiq.h"

#include "EditHelpers.h"
#include "Mesures.h"
#include "ui_Mosaiq.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace orvo99 {

using orvo::base::translateText;

// ---- paging

int MosaicPaging::gridOf(int first, int last)
{
    // floor(sqrt(last - first)) + 1: for 1..10 the difference is 9, giving 4 (16 cells, 9 being
    // too few); for 1..9 it gives 3; a single image gives 1.
    return int(std::sqrt(double(std::max(0, last - first)))) + 1;
}

void MosaicPaging::start(int imageCount, int lastImage)
{
    // An empty measurement still counts one image, so first..last is never empty. Example: 150
    // images and lastImage 100 give 1..100, n = 10, zoom-in on.
    count = std::max(1, imageCount);
    first = 1;
    last = std::clamp(lastImage, 1, count);
    n = gridOf(first, last);
    zoomInEnabled = n > 2;
    zoomOutEnabled = false;
}

void MosaicPaging::step(int tag)
{
    const int nn = n * n;
    switch (tag) {
    case ZoomIn:
        if (n > 2) {
            zoomOutEnabled = true;
            --n;
            // The smaller grid keeps first and is filled from it: first 1 with n 10 becomes n 9,
            // last 81. As (n-1)² never exceeds last - first, the new last stays below the old one.
            last = first + n * n - 1;
        }
        if (n <= 2)
            zoomInEnabled = false;
        break;
    case ZoomOut:
        if (nn < count) {
            zoomInEnabled = true;
            ++n;
            const int m = n * n;
            // When the larger grid would run past the end, the range is pulled back to end on the
            // last image: count 150, showing 82..150 with n 9, zooming out gives n 10 and 51..150.
            if (first + m - 1 < count) {
                last = first + m - 1;
            } else {
                last = count;
                first = count < m ? 1 : count - m + 1;
            }
            // Once the grid holds every image there is nothing more to show.
            if (m >= count)
                zoomOutEnabled = false;
        }
        break;
    case GoPrev:
        if (first > 1) {
            // Near the start the page snaps to image 1 with at most nn images; otherwise it moves
            // back by nn - 1, so the two pages share one image (100..199 with n 10 becomes
            // 1..100).
            if (first < nn) {
                first = 1;
                if (nn < last)
                    last = nn;
            } else {
                first = first - nn + 1;
                last = last - nn + 1;
            }
        }
        break;
    case GoNext:
        if (last < count) {
            // The next page ends nn - 1 further or at the last image and is filled backwards from
            // there: with 150 images, n 10 and 1..100, it becomes 51..150; with 300 images,
            // 100..199.
            last = std::min(count, last + nn - 1);
            first = last - nn + 1;
        }
        break;
    default:
        // An unknown tag returns before n is recomputed, leaving everything as it was.
        return;
    }
    // n always follows the range, so a shortened last page can shrink the grid.
    n = gridOf(first, last);
}

int MosaicPaging::imageAt(int x, int y, int w, int h) const
{
    if (n < 1 || w <= 0 || h <= 0 || x < 0 || y < 0)
        return 0;
    // The cells as the library lays them out: n equal columns and rows of the area.
    const int col = int(int64_t(x) * n / w), row = int(int64_t(y) * n / h);
    if (col >= n || row >= n)
        return 0;
    const int index = first + row * n + col;
    // Cells after the last image are blank and give 0.
    return index <= last ? index : 0;
}

// ---- gait times

GaitTimeTexts gaitTimeTexts(const std::array<int32_t, 4>& marks, double msPerImage, int count)
{
    using orvo::common::Format;
    using orvo::common::Round;
    // The library's delay is kept in single precision, as the times were always computed.
    const double d = double(float(msPerImage));
    auto ms = [&](int images) { return QString::number(Round(images * d)); };
    auto pc = [&](int images) {
        // Example: mark 30 with 10 ms per image gives "300"; with 120 images the percent is
        // "25.0". A count of 0 gives "#".
        return count > 0 ? Format(QStringLiteral("%3.1f"), {double(images) / count * 100.0}) : QStringLiteral("#");
    };
    GaitTimeTexts out;
    for (size_t k = 0; k < 4; ++k) {
        // An unset mark (negative) leaves its time texts unset, and so does each phase touching
        // it.
        if (marks[k] < 0)
            continue;
        out.t[k] = ms(marks[k]);
        out.tPc[k] = pc(marks[k]);
    }
    for (size_t k = 0; k < 3; ++k) {
        if (marks[k] < 0 || marks[k + 1] < 0)
            continue;
        out.ph[k] = ms(marks[k + 1] - marks[k]);
        out.phPc[k] = pc(marks[k + 1] - marks[k]);
    }
    return out;
}

// ---- window

TfmMosaiq::TfmMosaiq(TMesures& mesures, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfmMosaiq>()), mesures_(mesures)
{
    ui->setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    // The window is not deleted on close; its owner keeps and frees it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowState(Qt::WindowMaximized);
    P_Boutons = ui->P_Boutons;
    panDyn = ui->panDyn;
    panMosaic = ui->panMosaic;
    B_LeftFoot = ui->B_LeftFoot;
    B_RightFoot = ui->B_RightFoot;
    B_GoPrev = ui->B_GoPrev;
    B_GoNext = ui->B_GoNext;
    B_ZoomIn = ui->B_ZoomIn;
    B_ZoomOut = ui->B_ZoomOut;
    btPrint = ui->btPrint;
    btRAZ = ui->btRAZ;
    btClose = ui->btClose;
    stT1 = ui->stT1; stT2 = ui->stT2; stT3 = ui->stT3; stT4 = ui->stT4;
    stT1PC = ui->stT1PC; stT2PC = ui->stT2PC; stT3PC = ui->stT3PC; stT4PC = ui->stT4PC;
    stPH1 = ui->stPH1; stPH2 = ui->stPH2; stPH3 = ui->stPH3;
    stPH1PC = ui->stPH1PC; stPH2PC = ui->stPH2PC; stPH3PC = ui->stPH3PC;
    // Matches start(): zoom-out is off until the grid has been zoomed in.
    B_ZoomOut->setEnabled(false);

    // The library paints the whole area (a refused range is cleared): no background first.
    panMosaic->setAttribute(Qt::WA_OpaquePaintEvent);
    panels::setActiveOnPaint(panMosaic, true);
    panels::setOnPaint(panMosaic, [this](QWidget* area) { FormPaint(area); });
    panMosaic->installEventFilter(this);
    // Each release restarts this single-shot timer; FormClick runs only if no double click stops
    // it within the double-click interval.
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, &TfmMosaiq::FormClick);

    for (QToolButton* b : {B_ZoomIn, B_ZoomOut, B_GoPrev, B_GoNext})
        connect(b, &QToolButton::clicked, this, [this, b] { B_Zoom(b->property("Tag").toInt()); });
    for (QToolButton* b : {B_LeftFoot, B_RightFoot})
        connect(b, &QToolButton::clicked, this, &TfmMosaiq::B_LeftFootClick);
    connect(btRAZ, &QPushButton::clicked, this, &TfmMosaiq::btRAZClick);
    connect(btPrint, &QToolButton::clicked, this, &TfmMosaiq::btPrintClick);
    connect(btClose, &QPushButton::clicked, this, [this] { done(orvo::platform::mrOk); });
}

// Covers a window destroyed while still shown, when FormHide never ran.
TfmMosaiq::~TfmMosaiq()
{
    // The library's options come back however the window ends.
    if (configSaved_)
        OVRestoreConfig();
}

void TfmMosaiq::setRange(int first, int last)
{
    const int s = mesures_.CurrentSlot;
    // start always begins at 1; first is then clamped to 1..last and n recomputed for the range
    // asked.
    paging_.start(mesures_.ImageCount[size_t(s)], last);
    paging_.first = std::clamp(first, 1, paging_.last);
    paging_.n = MosaicPaging::gridOf(paging_.first, paging_.last);
    ZoomIn(paging_.zoomInEnabled);
    ZoomOut(paging_.zoomOutEnabled);
}

void TfmMosaiq::setFeet(bool visible, bool left)
{
    B_LeftFoot->setVisible(visible);
    B_RightFoot->setVisible(visible);
    (left ? B_LeftFoot : B_RightFoot)->setChecked(true);
}

void TfmMosaiq::prepare()
{
    // The slot, acquisition and kind are fixed here; every later paint, mark and print uses these
    // copies, not the slot current at that time.
    slot_ = std::clamp<int>(mesures_.CurrentSlot, 1, 4);
    id_ = mesures_.Id[size_t(slot_)];
    kind_ = mesures_.Kind[size_t(slot_)];
    panDyn->setVisible(dynamic());
    if (dynamic())
        UpdateTimes();
}

int TfmMosaiq::ShowModal()
{
    prepare();
    return orvo::platform::dialogs().execDialog(this, QStringLiteral("fmMosaiq"));
}

void TfmMosaiq::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormShow();
}

void TfmMosaiq::hideEvent(QHideEvent* e)
{
    FormHide();
    QDialog::hideEvent(e);
}

void TfmMosaiq::FormShow()
{
    // A second show without a hide would otherwise overwrite the saved options with the window's
    // own.
    if (configSaved_)
        return;
    OVSaveConfig();
    configSaved_ = true;
    OVConfig(1, 0);   // no interpolation
    OVConfig(4, 1);   // every cell full size
    OVConfig(3, 1);   // cells as squares
}

void TfmMosaiq::FormHide()
{
    // A click still waiting would set a mark after the window is gone.
    clickTimer_.stop();
    if (!configSaved_)
        return;
    OVRestoreConfig();
    configSaved_ = false;
}

int TfmMosaiq::set() const { return B_LeftFoot->isChecked() ? 1 : 2; }

void TfmMosaiq::FormPaint(QWidget* area)
{
    // The library draws into the panel's native handle at its current size, so a resize is covered
    // by the next paint.
    OVInitDraw(orvo::platform::handleOf(area), 0, 0, uint16_t(area->height()), uint16_t(area->width()));
    const MosaicSheet s = sheet();
    if (OVDrawMulti(s.id, s.first, s.last) < 0)
        panels::clear(area);   // a range the library refuses (a single image) shows empty
    // Recomputed after each paint so imageAt maps clicks with the grid just drawn.
    paging_.n = MosaicPaging::gridOf(paging_.first, paging_.last);
}

void TfmMosaiq::repaintMosaic() { panels::repaintNow(panMosaic); }

bool TfmMosaiq::eventFilter(QObject* o, QEvent* e)
{
    if (o == panMosaic) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
            FormMouseDown(p.x(), p.y());
            break;
        }
        // Order of events for a double click: press, release (timer starts), double click (timer
        // stopped, flag set), release (flag cleared, no timer).
        case QEvent::MouseButtonRelease:
            // The release that ends a double click is no click of its own.
            if (doubleClicked_)
                doubleClicked_ = false;
            else
                clickTimer_.start(QApplication::doubleClickInterval());
            break;
        case QEvent::MouseButtonDblClick: {
            clickTimer_.stop();
            doubleClicked_ = true;
            const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
            FormMouseDown(p.x(), p.y());
            FormDblClick();
            // The double click is consumed so the dialog does not also handle it.
            return true;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}

void TfmMosaiq::FormMouseDown(int x, int y) { down_ = QPoint(x, y); }

bool TfmMosaiq::setMark(int index, int32_t value)
{
    if (OVSetTimeDyn(id_, uint8_t(set()), index, value) == 1)
        return true;
    orvo::platform::ShowMessage(translateText(QStringLiteral("Impossible d'enregistrer le temps de marche !")), this);
    return false;
}

void TfmMosaiq::FormClick()
{
    if (!dynamic())
        return;
    const int index = paging_.imageAt(down_.x(), down_.y(), panMosaic->width(), panMosaic->height());
    if (index == 0)
        return;
    QLabel* times[] = {stT1, stT2, stT3, stT4};
    int k = 0;
    // The next mark is the first empty label among T1..T4, so the labels double as state; once all
    // four are filled a click does nothing until btRAZ.
    while (k < 4 && !times[k]->text().isEmpty())
        ++k;
    if (k == 4)
        return;
    // Whether or not the library stored it, the labels are reloaded from the library, so they show
    // what it kept.
    setMark(k + 1, index);
    UpdateTimes();
    repaintMosaic();
}

void TfmMosaiq::FormDblClick()
{
    const int index = paging_.imageAt(down_.x(), down_.y(), panMosaic->width(), panMosaic->height());
    // Also rejects an index past the slot's image count.
    if (index == 0 || index > mesures_.ImageCount[size_t(slot_)])
        return;
    if (dynamic()) {
        // Both feet of the pair show the chosen instant.
        const size_t odd = size_t(TMesures::OddOf(slot_));
        // The pair's odd slot and the next one get the image; feet 1 and 2 are set on them.
        mesures_.CurrentImage[odd] = mesures_.CurrentImage[odd + 1] = index;
        mesures_.Foot[odd] = 1;
        mesures_.Foot[odd + 1] = 2;
    } else {
        mesures_.CurrentImage[size_t(slot_)] = index;
    }
    ChosenImage = index;
    // Only a dynamic window tells the main window which foot was shown.
    if (dynamic() && OnFootChosen)
        OnFootChosen(set());
    done(orvo::platform::mrOk);
}

void TfmMosaiq::B_Zoom(int tag)
{
    {
        // The cursor comes back before the repaint, which can itself take time.
        WaitCursor wait;
        paging_.step(tag);
        ZoomIn(paging_.zoomInEnabled);
        ZoomOut(paging_.zoomOutEnabled);
    }
    repaintMosaic();
}

void TfmMosaiq::ZoomIn(bool enabled) { B_ZoomIn->setEnabled(enabled); }
void TfmMosaiq::ZoomOut(bool enabled) { B_ZoomOut->setEnabled(enabled); }

void TfmMosaiq::B_LeftFootClick()
{
    repaintMosaic();
    if (dynamic())
        UpdateTimes();
}

void TfmMosaiq::btRAZClick()
{
    // Marks 4..1 are reset to -1 in order; the first refusal stops the loop so its message appears
    // only once.
    for (int k = 1; k <= 4; ++k)
        if (!setMark(k, -1))
            break;
    UpdateTimes();
    repaintMosaic();
}

void TfmMosaiq::btPrintClick()
{
    TF_Print* print = F_Print();
    if (!print)
        return;
    // Outside the try, so the button comes back after an error message too; the wait cursor only
    // covers filling the report, not the preview.
    ButtonOff printing(btPrint);
    try {
        {
            WaitCursor wait;
            print->printMosaic(sheet());
        }
        print->ShowReport(print->ppMosaic, this);
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(orvo::platform::ErrorText(e), this);
    }
}

void TfmMosaiq::UpdateTimes()
{
    // Starts at -1 so any mark the library does not write reads as unset.
    std::array<int32_t, 4> m{-1, -1, -1, -1};
    OVGetTimeDyn(id_, uint8_t(set()), &m[0], &m[1], &m[2], &m[3]);
    // Percentages are of the slot's image count, which is one foot's images for a dynamic
    // measurement.
    const GaitTimeTexts g = gaitTimeTexts(m, OVGetDelaiImage(id_), mesures_.ImageCount[size_t(slot_)]);
    QLabel* t[] = {stT1, stT2, stT3, stT4};
    QLabel* tPc[] = {stT1PC, stT2PC, stT3PC, stT4PC};
    QLabel* ph[] = {stPH1, stPH2, stPH3};
    QLabel* phPc[] = {stPH1PC, stPH2PC, stPH3PC};
    for (size_t k = 0; k < 4; ++k) {
        t[k]->setText(g.t[k]);
        tPc[k]->setText(g.tPc[k]);
    }
    for (size_t k = 0; k < 3; ++k) {
        ph[k]->setText(g.ph[k]);
        phPc[k]->setText(g.phPc[k]);
    }
}

MosaicSheet TfmMosaiq::sheet() const
{
    MosaicSheet s;
    s.id = id_;
    s.dynamic = dynamic();
    // The right foot's images follow the left foot's in the acquisition.
    const int offset = dynamic() && set() == 2 ? mesures_.ImageCount[size_t(slot_)] : 0;
    s.first = uint16_t(paging_.first + offset);
    s.last = uint16_t(paging_.last + offset);
    // The texts are copied from the labels, so the printout matches what the window shows.
    if (s.dynamic) {
        const QLabel* t[] = {stT1, stT2, stT3, stT4};
        const QLabel* tPc[] = {stT1PC, stT2PC, stT3PC, stT4PC};
        const QLabel* ph[] = {stPH1, stPH2, stPH3};
        const QLabel* phPc[] = {stPH1PC, stPH2PC, stPH3PC};
        for (size_t k = 0; k < 4; ++k) {
            s.times.t[k] = t[k]->text();
            s.times.tPc[k] = tPc[k]->text();
        }
        for (size_t k = 0; k < 3; ++k) {
            s.times.ph[k] = ph[k]->text();
            s.times.phPc[k] = phPc[k]->text();
        }
    }
    return s;
}

} // namespace orvo99
