/*
 * Shows slot 1's image at a fixed screen scale of its plate, lets the user place a frame the size
 * of a paper format (or smaller, by the spins) over it, and prints the framed part at real size.
 * plateOfAcquisition reads the plate's sensor grid from Plates.db; RealSizeScale derives from it a
 * screen factor, the panel size and a 96-dpi bitmap size, and crop maps the frame from panel to
 * bitmap pixels. A FrameOverlay layer draws the frame, which the event filter's mouse handlers
 * drag. btPrintClick has the library save a bitmap to a file, cuts the frame out of it and hands
 * the result to the real-size report, either previewed or printed directly.
 */
#include "RealSize.h"

#include "Define.h"
#include "EditHelpers.h"
#include "Mesures.h"
#include "Print.h"
#include "ui_RealSize.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>
#include <orvo/platform/FormStorage.h>
#include <orvo/platform/FrameOverlay.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/RadioGroup.h>
#include <orvo/platform/WidgetTranslation.h>
#include <orvo/platform/report/PrintReport.h>

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace orvo99 {

using orvo::base::translateText;

namespace {

int nearest(double v) { return int(orvo::common::Round(v)); }

// A plate the window falls back to when the measurement's cannot be read: 32 x 32 sensors of
// 10 mm.
constexpr double kDefaultPlateMm = 320.0;

} // namespace

PlateGeometry plateOfAcquisition(int32_t id, const QString& database)
{
    PlateGeometry g;
    // An id below 1 or acquisition data that cannot be loaded gives a default PlateGeometry.
    if (id < 1 || OVLoadData(id, nullptr, 0) < 0)
        return g;
    // The plate type of the data just loaded; it is looked up in the table.
    const int type = OVGetPlateAcq();
    try {
        dbe::Table t(database, QStringLiteral("Plates.db"));
        t.ReadOnly = true;
        t.Open();
        // The fields by position: identifier, name, max VP, columns, rows, sensor width, height.
        for (t.First(); !t.Eof(); t.Next()) {
            if (t.Fields(0)->AsInteger() != type)
                continue;
            g.id = type;
            g.columns = t.Fields(3)->AsInteger();
            g.rows = t.Fields(4)->AsInteger();
            g.sensorWidth = t.Fields(5)->AsFloat();
            g.sensorHeight = t.Fields(6)->AsFloat();
            break;
        }
    } catch (const std::exception&) {
        // Any error discards what had been read so far.
        return PlateGeometry{};
    }
    return g;
}

RealSizeScale RealSizeScale::of(double widthMm, double heightMm)
{
    RealSizeScale r;
    // Zero, negative or NaN sizes (NaN fails every comparison) fall back to the 320 mm square.
    if (!(widthMm > 0) || !(heightMm > 0))
        widthMm = heightMm = kDefaultPlateMm;
    // The larger side of the plate spans kScreen pixels; the other keeps the plate's proportion.
    r.s = kScreen / std::max(widthMm, heightMm);
    r.panel = QSize(nearest(widthMm * r.s), nearest(heightMm * r.s));
    // The print bitmap is at 96 dpi: 320 mm / 25.4 * 96 = 1209.4, so 1209 px.
    r.bitmap = QSize(nearest(widthMm / 25.4 * 96.0), nearest(heightMm / 25.4 * 96.0));
    return r;
}

int RealSizeScale::px(double mm) const { return nearest(mm * s); }

QRect RealSizeScale::crop(const QRect& frame) const
{
    // Print pixels per screen pixel (about 2.22 for a 320 mm plate).
    const double sx = double(bitmap.width()) / panel.width(), sy = double(bitmap.height()) / panel.height();
    // Each edge is scaled separately, so rounding may differ by a pixel between position and size.
    return QRect(nearest(sx * frame.left()), nearest(sy * frame.top()), nearest(sx * frame.width()),
                 nearest(sy * frame.height()));
}

// ---- window

TfmRealSize::TfmRealSize(TMesures& mesures, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfmRealSize>()), mesures_(mesures)
{
    ui->setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    rgFormats = ui->rgFormats;
    labPlate = ui->labPlate;
    DimX = ui->DimX;
    DimY = ui->DimY;
    panDisplay = ui->panDisplay;
    btPrint = ui->btPrint;
    btClose = ui->btClose;
    rgFormats->setItems({translateText(QStringLiteral("210 mm/297 mm - A4 Portrait")),
                         translateText(QStringLiteral("297 mm/210 mm - A4 Paysage")),
                         translateText(QStringLiteral("297 mm/420 mm - A3 Portrait")),
                         translateText(QStringLiteral("340 mm/340 mm - Personalisé"))});
    rgFormats->setItemIndex(0);
    frameOverlay = new orvo::platform::FrameOverlay(panDisplay);
    panDisplay->installEventFilter(this);
    panDisplay->setMouseTracking(true);
    SaveForm = std::make_unique<orvo::platform::FormStorage>();
    SaveForm->setIniFileName(AppDir + QStringLiteral("ORVO.INI"));
    SaveForm->setIniSection(QStringLiteral("fmRealSize"));
    SaveForm->add(rgFormats, QStringLiteral("ItemIndex"));
    FormCreate();
    connect(rgFormats, &orvo::platform::RadioGroup::clicked, this, &TfmRealSize::rgFormatsClick);
    connect(DimX, &QSpinBox::valueChanged, this, &TfmRealSize::DimXChange);
    connect(DimY, &QSpinBox::valueChanged, this, &TfmRealSize::DimYChange);
    connect(btPrint, &QPushButton::clicked, this, &TfmRealSize::btPrintClick);
    connect(btClose, &QPushButton::clicked, this, &TfmRealSize::btCloseClick);
}

TfmRealSize::~TfmRealSize() = default;

int TfmRealSize::format() const
{
    const int i = rgFormats->itemIndex();
    // An index outside PaperFormats (such as -1 for no selection) reads as format 0.
    return i >= 0 && i < int(PaperFormats.size()) ? i : 0;
}

void TfmRealSize::FormCreate()
{
    // The stored index is restored first, then checked against the formats.
    SaveForm->RestoreFormPlacement();
    // A stored index that names no format reads as the first.
    if (rgFormats->itemIndex() != format())
        rgFormats->setItemIndex(format());

    // The plate of slot 1's measurement gives the scales.
    plate_ = plateOfAcquisition(mesures_.Id[1]);
    scale_ = plate_.valid() ? RealSizeScale::of(plate_.widthMm(), plate_.heightMm()) : RealSizeScale::of(0, 0);
    const double w = plate_.valid() ? plate_.widthMm() : kDefaultPlateMm;
    const double h = plate_.valid() ? plate_.heightMm() : kDefaultPlateMm;
    labPlate->setText(QStringLiteral("%1 mm/%2 mm").arg(nearest(w)).arg(nearest(h)));
    panDisplay->setFixedSize(scale_.panel);
    ui->panArea->setMinimumSize(scale_.panel);

    const QSize paper = PaperFormats[size_t(format())];
    frameW_ = scale_.px(paper.width());
    frameH_ = scale_.px(paper.height());
    {
        // Blocked so DimXChange/DimYChange do not fire while the values are set; the frame sizes
        // are set directly above.
        const QSignalBlocker bx(DimX), by(DimY);
        DimX->setMaximum(paper.width());
        DimY->setMaximum(paper.height());
        DimX->setValue(DimX->maximum());
        DimY->setValue(DimY->maximum());
    }
    // The frame starts at the panel's top-left corner.
    left_ = top_ = 0;
    frameOverlay->setFrame(frame());
    panels::setOnPaint(panDisplay, [this](QWidget* p) { PanDisplayPaint(p); });
    panels::setActiveOnPaint(panDisplay, true);
    panDisplay->update();
}

int TfmRealSize::ShowModal() { return orvo::platform::dialogs().execDialog(this, QStringLiteral("fmRealSize")); }

void TfmRealSize::PanDisplayPaint(QWidget* panel)
{
    const int32_t id = mesures_.Id[1];
    if (id < 1) {
        panels::clear(panel);
        return;
    }
    // The iso levels of slot 1 are set before drawing.
    OVIsoSetPc(mesures_.IsoLevel1[1], mesures_.IsoLevel2[1], mesures_.IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    OVDraw(id, uint16_t(mesures_.CurrentImage[1]), mesures_.Foot[1], mesures_.DisplayMode[1]);
    // The frame is a layer of its own over the panel: nothing to draw again here.
}

void TfmRealSize::MoveRect(int left, int top)
{
    // While dragging, (left, top) is the mouse position; subtracting the grab offset keeps the
    // frame where it was under the cursor.
    if (dragging_) {
        left -= grab_.x();
        top -= grab_.y();
    }
    left_ = left;
    top_ = top;
    frameOverlay->setFrame(frame());
}

void TfmRealSize::panDisplayMouseDown(int x, int y)
{
    const QRect f = frame();
    // A press must fall strictly inside, more than one pixel in from each edge, to start a drag.
    if (f.left() + 1 < x && x < f.left() + f.width() - 1 && f.top() + 1 < y && y < f.top() + f.height() - 1)
        dragging_ = true;
    if (dragging_) {
        // The grab offset is the press point relative to the frame's corner, so the MoveRect that
        // follows leaves the frame where it was.
        grab_ = QPoint(x - left_, y - top_);
        MoveRect(x, y);
    }
}

void TfmRealSize::PanDisplayMouseMove(int x, int y)
{
    if (dragging_) {
        // The frame's left and top edges never leave the panel.
        MoveRect(std::max(x, grab_.x()), std::max(y, grab_.y()));
        return;
    }
    const QRect f = frame();
    const bool inside = f.left() < x && x < f.left() + f.width() && f.top() < y && y < f.top() + f.height();
    if (inside)
        panDisplay->setCursor(Qt::PointingHandCursor);
    else
        panDisplay->unsetCursor();
}

void TfmRealSize::panDisplayMouseUp() { dragging_ = false; }

void TfmRealSize::DimXChange()
{
    // Spins are millimetres; px converts them to panel pixels at the plate's scale.
    frameW_ = scale_.px(std::min(DimX->value(), DimX->maximum()));
    frameOverlay->setFrame(frame());
}

void TfmRealSize::DimYChange()
{
    frameH_ = scale_.px(std::min(DimY->value(), DimY->maximum()));
    frameOverlay->setFrame(frame());
}

void TfmRealSize::rgFormatsClick()
{
    // A new format resets the frame to the top-left and to the full paper size.
    left_ = top_ = 0;
    const QSize paper = PaperFormats[size_t(format())];
    {
        // Both sizes set first, then the frame once (a spin that keeps its value says nothing).
        const QSignalBlocker bx(DimX), by(DimY);
        DimX->setMaximum(paper.width());
        DimX->setValue(paper.width());
        DimY->setMaximum(paper.height());
        DimY->setValue(paper.height());
    }
    frameW_ = scale_.px(paper.width());
    frameH_ = scale_.px(paper.height());
    frameOverlay->setFrame(frame());
}

void TfmRealSize::btPrintClick()
{
    TF_Print* print = F_Print();
    const int32_t id = mesures_.Id[1];
    if (!print || id < 1)
        return;
    // After re-enables the button and deletes the temporary file on every return below, early ones
    // included.
    const QString file = TF_Print::SystemBmp();
    struct After {
        QPointer<QPushButton> button;
        QString file;
        ~After() {
            if (button)
                button->setEnabled(true);
            QFile::remove(file);
        }
    } after{btPrint, file};
    QImage framed;
    {
        WaitCursor wait;
        btPrint->setEnabled(false);
        // Removed first so a file from an earlier print cannot be read if the save fails.
        QFile::remove(file);
        OVIsoSetPc(mesures_.IsoLevel1[1], mesures_.IsoLevel2[1], mesures_.IsoLevel3[1]);
        // The bitmap is the plate at 96 dpi; a failed save ends silently.
        if (!OVSaveToFile(id, uint16_t(mesures_.CurrentImage[1]), mesures_.Foot[1], mesures_.DisplayMode[1], 0, 0,
                          scale_.bitmap.width(), scale_.bitmap.height(), file.toUtf8().constData()))
            return;
        const QImage full(file);
        if (full.isNull())
            return;
        // The part of the frame beyond the picture prints blank.
        const QRect part = scale_.crop(frame());
        // Any part of the crop outside the saved image keeps the white fill.
        framed = QImage(part.size(), QImage::Format_RGB32);
        framed.fill(Qt::white);
        QPainter p(&framed);
        p.drawImage(QPoint(0, 0), full, part);
    }
    try {
        orvo::platform::report::Report& report = print->realSizeReport(format());
        print->realSizeImage(format()).picture = framed;
        // IniRealSizePreview chooses a preview or a direct print; the direct print still records
        // the report in LastShown.
        if (IniRealSizePreview) {
            print->ShowReport(report, this);
        } else {
            print->LastShown = &report;
            orvo::platform::report::PrintJob job;
            job.parent = this;
            orvo::platform::report::printReport(report, report.generate(), job);
        }
    } catch (const std::exception& e) {
        orvo::platform::ShowMessage(orvo::platform::ErrorText(e), this);
    }
}

// Closing returns mrCancel; the placement is saved on hide either way.
void TfmRealSize::btCloseClick() { done(orvo::platform::mrCancel); }

void TfmRealSize::FormHide() { SaveForm->SaveFormPlacement(); }

void TfmRealSize::hideEvent(QHideEvent* e)
{
    FormHide();
    QDialog::hideEvent(e);
}

bool TfmRealSize::eventFilter(QObject* o, QEvent* e)
{
    if (o == panDisplay) {
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
            // The panel's mouse events are consumed here and go no further.
            panDisplayMouseDown(p.x(), p.y());
            return true;
        }
        case QEvent::MouseMove: {
            const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
            PanDisplayMouseMove(p.x(), p.y());
            return true;
        }
        case QEvent::MouseButtonRelease:
            panDisplayMouseUp();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace orvo99
