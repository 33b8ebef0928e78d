/*
 * Runs the floating measuring-tool window, which builds length, angle, area, comment, pressure,
 * zone and mark items from mouse input on one bound drawing window. A kind button or a click in
 * the mark list sets ItemKind and PointsNeeded. Each MesureSet stores one point into Points,
 * filling from the highest index down, and returns how many points remain. MesureMove draws the
 * live rubber band on the bound window's overlay. The last click turns the points into sensor
 * steps, a TMesureItem and a result-list entry. SetCancel resets the input state and switches the
 * controls between idle and capturing. The items are copied into m_drawItems, which the registered
 * provider hands to the drawing code.
 */
#include "tool/ToolMes.h"

#include "acq/Acqui.h"
#include "core/Globals.h"
#include "core/HostMessages.h"
#include "core/ToolItems.h"
#include "draw/Colors.h"
#include "draw/Output.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/WindowFit.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace orvobox::tool {

using orvo::common::Format;

namespace {

// Runs during static initialisation: it registers the form factory and ties the drawing code's
// item provider and rectangle listener to the current form. Both do nothing, or give null, while
// no form exists.
const bool kRegistered = [] {
    RegisterFormFactory(LibForm::ToolMes, [](uint32_t) -> QWidget* { return new TfmToolMes(); });
    setToolItemsProvider([]() -> const ToolItems* {
        TfmToolMes* f = fmToolMes();
        return f ? &f->DrawItems() : nullptr;
    });
    setToolRectListener([](const QRect& r) {
        if (TfmToolMes* f = fmToolMes()) f->SetDrawRect(r);
    });
    return true;
}();

// The label-side pictogram: a point with text lines to its right or left.
QPixmap sidePicture(bool textLeft)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    // A 16 x 16 picture: when textLeft the red dot sits at the right with the lines left of it,
    // otherwise the dot is at the left.
    const int dot = textLeft ? 11 : 1;
    p.drawEllipse(dot, 6, 4, 4);
    p.setPen(Qt::black);
    const int x0 = textLeft ? 1 : 7;
    for (int y : {4, 8, 12}) p.drawLine(x0, y, x0 + 7, y);
    return pm;
}

} // namespace

TfmToolMes* fmToolMes()
{
    // Null when the library form is absent or of another class.
    return qobject_cast<TfmToolMes*>(LibraryForm(LibForm::ToolMes));
}

TfmToolMes::TfmToolMes(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TfmToolMes"));
    setWindowTitle(QStringLiteral("Mesures"));
    auto button = [this](const char* caption, QRect r) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setGeometry(r);
        return b;
    };
    btnLength = button("Longueur", {4, 4, 80, 24});
    BtnAngle = button("Angle", {86, 4, 80, 24});
    BtnArea = button("Surface", {4, 30, 80, 24});
    btnComment = button("Commentaire", {86, 30, 80, 24});
    btnPressure = button("Pression", {4, 56, 80, 24});
    btnZone = button("Zone", {86, 56, 80, 24});
    cbComment = new QComboBox(this);
    cbComment->setEditable(true);
    // Typed comments are never inserted by the combo itself; MesureSet adds each distinct one
    // once.
    cbComment->setInsertPolicy(QComboBox::NoInsert);
    cbComment->setGeometry(4, 84, 162, 24);
    btnCancel = button("Annuler", {4, 112, 162, 24});
    mRes = new QPlainTextEdit(this);
    mRes->setReadOnly(true);
    mRes->setGeometry(4, 140, 162, 70);
    edCoor = new QLabel(this);
    edCoor->setGeometry(4, 214, 162, 18);
    Image1 = new QLabel(this);
    Image1->setPixmap(sidePicture(true));
    Image1->setGeometry(4, 238, 16, 16);
    rbLeft = new QRadioButton(QString(), this);
    rbLeft->setGeometry(24, 236, 40, 20);
    Image2 = new QLabel(this);
    Image2->setPixmap(sidePicture(false));
    Image2->setGeometry(86, 238, 16, 16);
    rbRight = new QRadioButton(QString(), this);
    rbRight->setGeometry(106, 236, 40, 20);
    rbRight->setChecked(true);
    cbResults = new QComboBox(this);
    cbResults->setGeometry(4, 262, 162, 24);
    btnClear = button("&Effacer", {4, 290, 80, 24});
    btnClearAll = button("Effacer &tout", {86, 290, 80, 24});
    btnMark = button(">>>", {4, 318, 162, 24});
    lvMark = new QListWidget(this);
    lvMark->setViewMode(QListView::ListMode);
    lvMark->setIconSize(QSize(32, 32));
    // The mark list lies beyond kNarrowWidth, so it shows only while btnMark keeps the window
    // wide.
    lvMark->setGeometry(kNarrowWidth, 4, kWideWidth - kNarrowWidth - 4, 338);
    for (QWidget* w : {static_cast<QWidget*>(cbComment), static_cast<QWidget*>(cbResults),
                       static_cast<QWidget*>(mRes), static_cast<QWidget*>(lvMark)})
        registerEditBackground(w);

    connect(btnLength, &QPushButton::clicked, this, [this] { StartKind(tkLength); });
    connect(BtnAngle, &QPushButton::clicked, this, [this] { StartKind(tkAngle); });
    connect(BtnArea, &QPushButton::clicked, this, [this] { StartKind(tkArea); });
    connect(btnComment, &QPushButton::clicked, this, [this] { StartKind(tkComment); });
    connect(btnPressure, &QPushButton::clicked, this, [this] { StartKind(tkPressure); });
    connect(btnZone, &QPushButton::clicked, this, [this] { StartKind(tkZone); });
    connect(lvMark, &QListWidget::itemClicked, this, [this] { lvMarkClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    connect(btnClearAll, &QPushButton::clicked, this, [this] { btnClearAllClick(); });
    connect(btnMark, &QPushButton::clicked, this, [this] { btnMarkClick(); });
    // The pictograms select their radio button; the results combo has its keys swallowed (see
    // eventFilter).
    Image1->installEventFilter(this);
    Image2->installEventFilter(this);
    cbResults->installEventFilter(this);

    // FormCreate.
    LastX = -1;
    LastText.clear();
    BoundWindow = -1;
    PointsNeeded = 0;
    LoadMarks(HostFolder());
    setFixedSize(kNarrowWidth, 346);
    // Leaves the window idle, with the kind buttons enabled and Cancel disabled.
    SetCancel(false);
}

TfmToolMes::~TfmToolMes()
{
    // Removes any rubber band left on the bound window; a value of 0 or below means no window was
    // bound.
    if (BoundWindow > 0) draw::clearWindowOverlay(BoundWindow);
}

void TfmToolMes::LoadMarks(const QString& folder)
{
    lvMark->clear();
    ilMark.clear();
    // Files come in name order, ignoring case, and only .ico files are loaded.
    const QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (!name.endsWith(QStringLiteral(".ico"), Qt::CaseInsensitive)) continue;
        const QImage icon(QDir(folder).filePath(name));
        // An unreadable file ends the scan.
        if (icon.isNull()) break;
        ilMark.push_back(icon);
        // Shows the name without its four-character extension, in capitals; UserRole holds the
        // index into ilMark that lvMarkClick reads.
        auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(icon)), name.left(name.size() - 4).toUpper(), lvMark);
        item->setData(Qt::UserRole, int(ilMark.size() - 1));
    }
}

ToolGeometry TfmToolMes::geometry() const
{
    const QRect r(DrawRect.left(), DrawRect.top(), DrawWidth, DrawHeight);
    // Without a loaded acquisition the geometry has no plate and is unusable, so every converter
    // returns its neutral value.
    if (CurrentAcq && CurrentAcq->Loaded) return geometryOf(*CurrentAcq, r);
    ToolGeometry g;
    g.drawRect = r;
    return g;
}

void TfmToolMes::SetDrawRect(const QRect& rect)
{
    DrawRect = rect;
    DrawWidth = rect.width();
    DrawHeight = rect.height();
}

void TfmToolMes::MesureInit(int32_t window)
{
    // Binding another window wipes the rubber band left on the old one.
    if (BoundWindow > 0 && BoundWindow != window) draw::clearWindowOverlay(BoundWindow);
    BoundWindow = window;
    // Takes the library-wide orvobox::DrawRect, not the member.
    SetDrawRect(orvobox::DrawRect);
}

void TfmToolMes::SetCancel(bool value)
{
    // Any cancel or finish drops the half-built item: no point is awaited, the last rubber-band
    // position is forgotten and the overlay is cleared.
    LastX = -1;
    LastText.clear();
    PointsNeeded = 0;
    if (BoundWindow > 0) draw::clearWindowOverlay(BoundWindow);
    // true means capturing: every other control is disabled and only Cancel stays enabled.
    for (QWidget* w : {static_cast<QWidget*>(btnLength), static_cast<QWidget*>(BtnAngle),
                       static_cast<QWidget*>(BtnArea), static_cast<QWidget*>(btnComment),
                       static_cast<QWidget*>(btnPressure), static_cast<QWidget*>(btnZone),
                       static_cast<QWidget*>(btnMark), static_cast<QWidget*>(btnClear),
                       static_cast<QWidget*>(btnClearAll), static_cast<QWidget*>(rbLeft),
                       static_cast<QWidget*>(rbRight), static_cast<QWidget*>(lvMark)})
        w->setEnabled(!value);
    btnCancel->setEnabled(value);
}

void TfmToolMes::StartKind(TToolItemKind kind)
{
    ItemKind = kind;
    // SetCancel sets PointsNeeded to 0, so the count must be set after it; angles take three
    // clicks and the other kinds two.
    SetCancel(true);
    PointsNeeded = kind == tkAngle ? 3 : 2;
}

void TfmToolMes::lvMarkClick()
{
    QListWidgetItem* item = lvMark->currentItem();
    if (!item) return;
    LastX = -1;
    ItemKind = tkMark;
    SetCancel(true);
    // A mark is placed with one click; an index outside ilMark yields a null image.
    PointsNeeded = 1;
    ItemMark = ilMark.value(item->data(Qt::UserRole).toInt());
}

void TfmToolMes::btnCancelClick()
{
    SetCancel(false);
    PostRedrawSlot();
    mRes->clear();
    PointsNeeded = 0;
}

void TfmToolMes::btnClearClick()
{
    const int i = cbResults->currentIndex();
    // With no entry selected there is nothing to delete.
    if (i < 0) return;
    // Items and cbResults share indices, so both lose the entry at the same index.
    Items.Delete(i);
    cbResults->removeItem(i);
    // Selects the last entry, or -1 once the list is empty.
    cbResults->setCurrentIndex(cbResults->count() - 1);
    itemsChanged(true);
}

void TfmToolMes::btnClearAllClick()
{
    SetCancel(false);
    Items.Clear();
    cbResults->clear();
    cbResults->setCurrentText(QString());
    itemsChanged(true);
}

void TfmToolMes::btnMarkClick()
{
    if (width() == kNarrowWidth) {
        setFixedWidth(kWideWidth);
        btnMark->setText(QStringLiteral("<<<"));
    } else {
        setFixedWidth(kNarrowWidth);
        btnMark->setText(QStringLiteral(">>>"));
    }
    // The mark list widens the window: it stays whole on the screen.
    keepOnScreen();
}

void TfmToolMes::MesurePlace(QPoint topLeft)
{
    // Asking for the place already applied again is ignored. Any other place stays pending until
    // MesureShow next finds the window hidden.
    if (topLeft == m_place && !m_placePending && m_placed) return;
    m_place = topLeft;
    m_placePending = true;
    m_placed = true;
}

void TfmToolMes::keepOnScreen()
{
    orvo::platform::fitToScreen(this);
}

void TfmToolMes::MesureShow(bool reset)
{
    // Does nothing until MesureInit has bound a window.
    if (BoundWindow < 1) return;
    setWindowState(Qt::WindowNoState);
    if (reset) {
        SetCancel(false);
        Items.Clear();
        cbResults->clear();
        mRes->clear();
        itemsChanged(true);
    }
    // A visible window is not moved; the pending place waits until it is shown from hidden.
    if (!isVisible() && m_placePending) {
        m_placePending = false;
        // On the screen that holds the place asked for, whole.
        if (QScreen* s = QGuiApplication::screenAt(m_place)) setScreen(s);
        move(m_place);
        keepOnScreen();
    }
    show();
}

void TfmToolMes::MesureHide()
{
    hide();
    SetCancel(false);
}

void TfmToolMes::MesureClear()
{
    SetCancel(false);
    Items.Clear();
    cbResults->clear();
    // Only refreshes m_drawItems and posts no redraw, unlike the button handlers.
    itemsChanged(false);
}

QString TfmToolMes::CalcResult()
{
    const ToolGeometry g = geometry();
    switch (ItemKind) {
    case tkLength: return LengthText(g, Points[1], Points[2]);
    // Points[1] is the last click and Points[3] the first, so Points[2], the middle click, is the
    // angle's vertex.
    case tkAngle: return AngleText(Points[3], Points[2], Points[1]);
    case tkArea: return AreaText(g, Points[1], Points[2]);
    case tkComment: return cbComment->currentText();
    case tkZone:
        if (!CurrentAcq || !CurrentAcq->Loaded) return QString();
        return ZoneText(*CurrentAcq, g, Points[1], Points[2]);
    case tkPressure:
    // Both return what mRes shows; for a pressure that is the value set on its first click.
    case tkMark: return mRes->toPlainText();
    }
    return QString();
}

void TfmToolMes::MesureMove(int x, int y)
{
    if (BoundWindow < 1 || PointsNeeded == 0) return;
    if (DrawWidth == 0 || DrawHeight == 0) return;
    const ToolGeometry g = geometry();
    QPoint p(x, y);
    // Zone corners follow the sensor grid.
    if (ItemKind == tkZone) p = AlignOnSensor(g, p);
    QString text;
    // The live result is computed only while one point remains, with the mouse standing in for
    // that last point.
    if (PointsNeeded == 1) {
        Points[1] = p;
        text = CalcResult();
        // A pressure keeps its clicked value on show, and a comment's text is not echoed live.
        if (ItemKind != tkPressure && ItemKind != tkComment) mRes->setPlainText(text);
    }
    edCoor->setText(Format(QStringLiteral("(%2.1f/%2.1f)"), {PixToMMx(g, p.x()), PixToMMy(g, p.y())}));
    // The rubber band appears once the first click is in (for any kind with two or more points)
    // and at once for a mark.
    const bool placed = ItemKind == tkMark || (ItemKind == tkAngle ? PointsNeeded < 3 : PointsNeeded < 2);
    if (!placed) return;
    drawRubberBand(p.x(), p.y(), text);
    LastText = text;
    LastX = p.x();
    LastY = p.y();
}

void TfmToolMes::drawRubberBand(int x, int y, const QString& text)
{
    const TToolItemKind kind = ItemKind;
    // Anchors at the point clicked last, Points[PointsNeeded + 1]. After the first click of a
    // length that is Points[2]; after the second click of an angle it is the vertex. A mark
    // anchors at the mouse.
    const QPoint anchor = kind == tkMark ? QPoint(x, y) : Points[PointsNeeded + 1];
    const QPoint pos(x, y);
    const bool left = rbLeft->isChecked();
    const QFont f = font();
    // Every value is captured by copy, so the overlay draws this state after the call returns.
    draw::setWindowOverlay(BoundWindow, [=](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, false);
        // Shows on any picture, as an inverting pen does.
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        bool box = true;
        switch (kind) {
        case tkArea: p.drawEllipse(QRect(anchor, pos).normalized()); break;
        case tkMark: p.drawRect(QRect(pos, QSize(32, 32))); box = false; break;
        case tkZone: p.drawRect(QRect(anchor, pos).normalized()); box = false; break;
        case tkAngle: p.drawLine(anchor, pos); box = false; break;
        default: p.drawLine(anchor, pos); break;
        }
        // Only areas, lengths, comments and pressures draw a text box; marks, zones and angles
        // show just the line or frame.
        if (!box || text.isEmpty()) return;
        p.setFont(f);
        const QFontMetrics fm(f);
        const QStringList lines = text.split(QLatin1Char('\n'));
        int w = 0;
        for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
        const QSize size(w + 6, fm.height() * int(lines.size()) + 4);
        // The box starts at the mouse, or ends at it when the left side is chosen.
        const QRect r(left ? QPoint(pos.x() - size.width(), pos.y()) : pos, size);
        // The box paints normally so its text stays readable on any picture.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        p.drawRect(r);
        p.drawText(r.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop, text);
    });
}

int TfmToolMes::MesureSet(int x, int y)
{
    if (PointsNeeded == 0 || BoundWindow < 1) return 0;
    if (DrawWidth == 0 || DrawHeight == 0) return 0;
    const ToolGeometry g = geometry();
    QPoint p(x, y);
    if (ItemKind == tkZone) p = AlignOnSensor(g, p);
    // Points fill from the highest index down. Example: a length's first click goes into Points[2]
    // and the call returns 1; an angle's first click goes into Points[3].
    if (PointsNeeded > 1) {
        Points[PointsNeeded] = p;
        --PointsNeeded;
        // A pressure item takes its value at its first click, from the image on show.
        if (ItemKind == tkPressure) {
            // The value of the image on show.
            double v = 0;
            if (CurrentAcq && CurrentAcq->Loaded) v = PressureAt(*CurrentAcq, g, CurrentAcq->CurImage, p);
            mRes->setPlainText(PressureText(v));
        }
        return PointsNeeded;
    }
    Points[1] = p;
    PointsNeeded = 0;
    const QString text = CalcResult();
    SetCancel(false);
    // 0 puts the label right of the point and 2 left of it, as TMesureItem defines.
    ItemIcon = rbRight->isChecked() ? 0 : 2;

    QString label;
    switch (ItemKind) {
    case tkLength: label = LibText(QStringLiteral("Longueur")) + QLatin1Char('/') + text; break;
    case tkAngle: label = LibText(QStringLiteral("Angle")) + QLatin1Char('/') + text; break;
    case tkArea: label = LibText(QStringLiteral("Surf.")) + QLatin1Char('/') + text; break;
    case tkPressure: label = LibText(QStringLiteral("Pression")) + QLatin1Char('/') + text; break;
    case tkComment:
        // Each distinct comment joins the combo once, ready for reuse.
        if (cbComment->findText(text, Qt::MatchExactly) < 0) cbComment->addItem(text);
        label = btnComment->text() + QLatin1Char('/') + text;
        break;
    case tkMark: {
        QListWidgetItem* sel = lvMark->currentItem();
        label = (sel ? sel->text() : QString()) + QLatin1Char('/') + edCoor->text();
        break;
    }
    case tkZone: label = ZoneLabel(g, Points[1], Points[2]); break;
    }

    TMesureItem item;
    item.Kind = ItemKind;
    // The points are stored in sensor steps from the rectangle's top-left, as TMesureItem holds
    // them.
    item.X1 = PixToMMx(g, Points[1].x());
    item.Y1 = PixToMMy(g, Points[1].y());
    item.X2 = PixToMMx(g, Points[2].x());
    item.Y2 = PixToMMy(g, Points[2].y());
    item.X3 = PixToMMx(g, Points[3].x());
    item.Y3 = PixToMMy(g, Points[3].y());
    item.Text = text;
    item.Icon = ItemIcon;
    if (ItemKind == tkMark) item.Mark = ItemMark;
    Items.Add(item);
    cbResults->addItem(label);
    cbResults->setCurrentIndex(cbResults->count() - 1);
    mRes->clear();
    itemsChanged(true);
    // 0: no point remains, and the item is finished and listed.
    return 0;
}

void TfmToolMes::itemsChanged(bool post)
{
    // The drawing code reads m_drawItems through the provider registered above, so it is refreshed
    // before any redraw is posted.
    m_drawItems = Items.toDraw();
    if (post) PostRedrawSlot();
}

void TfmToolMes::closeEvent(QCloseEvent* e)
{
    // Closing the window abandons any half-built item and its rubber band.
    SetCancel(false);
    e->accept();
}

bool TfmToolMes::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress) {
        if (o == Image1) rbLeft->setChecked(true);
        if (o == Image2) rbRight->setChecked(true);
    }
    // The results list is read-only: its keys go nowhere.
    if (o == cbResults && e->type() == QEvent::KeyPress) return true;
    return QWidget::eventFilter(o, e);
}

} // namespace orvobox::tool
