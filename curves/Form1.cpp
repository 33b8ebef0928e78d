/*
 * Builds the curve editor's window over a RefCurves: a group of five curve types, a column of
 * buttons, a grid over its table and a chart that draws its two series. create opens the table
 * before any widget exists, so a form is built only over an open table. Every button and the radio
 * group go through guarded, which runs one RefCurves operation, shows any std::exception in a
 * message box and then fits the left axis to the points again. RefCurves reports each moved point
 * through onSeriesChanged, which the constructor sets and the destructor clears. Closing first
 * posts a row being edited and keeps the window open when that fails.
 */
#include "Form1.h"

#include <orvo/platform/Chart.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/ErrorText.h>
#include <orvo/platform/WindowFit.h>

#include <algorithm>

#include <QButtonGroup>
#include <QCloseEvent>
#include <QShowEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <orvo/common/Delphi.h>

namespace ruvedir {

using namespace orvo::platform;

namespace {

// The box has the application's name as its title, one Ok button and the error icon.
void showError(const std::exception& e, QWidget* parent)
{
    messageBox(ErrorText(e), QCoreApplication::applicationName(), Buttons::Ok, Icon::Error, parent);
}

// The value columns show a value as the scaling buttons leave it, at most two decimals with the
// program's decimal separator, so that it fits its column. The cell's editor opens on that same
// text, inside its cell: a cell opened and left without typing keeps the value as stored (its
// further decimals too); a value typed is stored as typed.
class ValueDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Text that TryStrToFloat reads as a number is formatted again with "0.##", so 7 shows as 7
    // and trailing zero decimals go. Blank or unreadable text comes back unchanged.
    static QString shown(const QString& text)
    {
        double v = 0;
        if (!text.trimmed().isEmpty() && orvo::common::TryStrToFloat(text.trimmed(), v))
            return orvo::common::FormatFloat(QStringLiteral("0.##"), v);
        return text;
    }
    // Numeric values go through shown; anything else keeps the base delegate's locale formatting.
    QString displayText(const QVariant& value, const QLocale& locale) const override
    {
        const QString text = value.toString();
        double v = 0;
        if (!text.trimmed().isEmpty() && orvo::common::TryStrToFloat(text.trimmed(), v))
            return shown(text);
        return QStyledItemDelegate::displayText(value, locale);
    }
    // A plain line edit: the view's default one widens with its text over the next column.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        // textEdited fires only for the user's own keystrokes, not for setText, so "typed" tells
        // the value put in by setEditorData apart from one the user entered.
        QObject::connect(editor, &QLineEdit::textEdited, editor, [editor] { editor->setProperty("typed", true); });
        return editor;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        // the first key typed into a cell opens its editor and replaces what it shows
        if (line->property("opened").toBool())
            return;
        line->setProperty("opened", true);
        line->setText(shown(index.data(Qt::EditRole).toString()));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* line = static_cast<QLineEdit*>(editor);
        if (!line->property("typed").toBool())
            return;   // nothing typed: the stored value stays whole
        model->setData(index, line->text(), Qt::EditRole);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // The editor covers exactly the cell's rectangle, so it never spreads over the next
        // column.
        editor->setGeometry(option.rect);
    }
};

} // namespace

// When Open throws, the error is shown over parent and nullptr comes back; main then ends with 1.
std::unique_ptr<TForm1> TForm1::create(QWidget* parent)
{
    auto curves = std::make_unique<RefCurves>();
    try {
        curves->TRef.Open();
    } catch (const std::exception& e) {
        showError(e, parent);
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<TForm1> form(new TForm1(std::move(curves), parent));
    // FormCreate runs Refresh, which reads the points of curve 0.
    form->FormCreate();
    return form;
}

TForm1::TForm1(std::unique_ptr<RefCurves> curves, QWidget* parent) : QWidget(parent), m_curves(std::move(curves))
{
    // build must come first: seriesChanged writes to Chart1's left axis.
    build();
    m_curves->onSeriesChanged = [this] { seriesChanged(); };
    seriesChanged();
}

TForm1::~TForm1()
{
    // m_curves is destroyed after this body but before QWidget's destructor deletes the grid and
    // chart, so the callback and the grid's link to TRef are cut here.
    m_curves->onSeriesChanged = nullptr;
    // the grid forgets the table before it goes
    DBGrid1->setDataSet(nullptr);
}

void TForm1::build()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Organize dynamics references curves"));
    // 860 x 500 is the starting size; fitToScreen may shrink it.
    resize(860, 500);
    // a screen smaller than the window (800 x 600) gets it whole: the chart's last points and
    // the title bar's buttons within reach
    fitToScreen(this);

    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("Panel1"));
    auto* leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(6, 6, 6, 6);
    leftLay->setSpacing(4);

    rgTypeGraph = new QGroupBox(QStringLiteral("Graph Type"), left);
    rgTypeGraph->setObjectName(QStringLiteral("rgTypeGraph"));
    // The button group is not a widget, so the form owns it rather than the group box.
    rgTypeGraphItems = new QButtonGroup(this);
    auto* rgLay = new QVBoxLayout(rgTypeGraph);
    rgLay->setSpacing(2);
    const QStringList items{QStringLiteral("Surface"), QStringLiteral("PMoy"), QStringLiteral("PMax"),
                            QStringLiteral("Speed"), QStringLiteral("Rotation")};
    for (int i = 0; i < items.size(); ++i) {
        auto* rb = new QRadioButton(items[i], rgTypeGraph);
        // Ids 0 to 4 are the curve type indices that itemIndex hands to setCurveType.
        rgTypeGraphItems->addButton(rb, i);
        rgLay->addWidget(rb);
    }
    // Checking item 0 matches the table's first filter, Type=0. setChecked emits no idClicked, so
    // nothing is read again here.
    rgTypeGraphItems->button(0)->setChecked(true);
    connect(rgTypeGraphItems, &QButtonGroup::idClicked, this, [this](int) { rgTypeGraphClick(); });
    leftLay->addWidget(rgTypeGraph);

    // The "Tag" property is the scaling code that Button5Click passes to RefCurves::scale.
    auto button = [&](const char* name, const QString& caption, int tag) {
        auto* b = new QPushButton(caption, left);
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("Tag", tag);
        leftLay->addWidget(b);
        return b;
    };
    Button1 = button("Button1", QStringLiteral("Refresh"), 0);
    Button2 = button("Button2", QStringLiteral("Close"), 0);
    Button3 = button("Button3", QStringLiteral("Copy Min>Max"), 0);
    // Tags 1 to 6 follow RefCurves::scaling. Button5 carries tag 1 and Button4 tag 2, so object
    // names do not follow tags.
    Button5 = button("Button5", QStringLiteral("Max * 0.9"), 1);
    Button4 = button("Button4", QStringLiteral("Max * 1.1"), 2);
    Button6 = button("Button6", QStringLiteral("Min * 0.9"), 3);
    Button7 = button("Button7", QStringLiteral("Min * 1.1"), 4);
    Button10 = button("Button10", QStringLiteral("Min / 10"), 5);
    Button11 = button("Button11", QStringLiteral("Max / 10"), 6);
    Button8 = button("Button8", QStringLiteral("Extrapol. min"), 0);
    Button9 = button("Button9", QStringLiteral("Extarpol. max."), 0);
    // Button8 and Button9 stay connected to midPoint but cannot be clicked while hidden.
    Button8->hide();
    Button9->hide();
    leftLay->addStretch(1);
    // The panel is never narrower than 130 pixels, nor narrower than its buttons need.
    left->setFixedWidth(std::max(130, left->sizeHint().width()));

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // All six scaling buttons share one handler; capturing b stands in for the sender.
    for (QPushButton* b : {Button4, Button5, Button6, Button7, Button10, Button11})
        connect(b, &QPushButton::clicked, this, [this, b] { Button5Click(b); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });

    DBGrid1 = new DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setDataSet(&m_curves->TRef);
    DBGrid1->setColumns({{QStringLiteral("N"), QStringLiteral("N°"), 24, true},
                         {QStringLiteral("MinVal"), QStringLiteral("Min. Value"), 100},
                         {QStringLiteral("MaxVal"), QStringLiteral("Max. Value"), 100}});
    DBGrid1->setTextElideMode(Qt::ElideNone);   // long values are cut at the cell's edge
    // Only columns 1 and 2 (MinVal, MaxVal) get the two-decimal display and editor; N keeps the
    // default.
    for (int c : {1, 2})
        DBGrid1->setItemDelegateForColumn(c, new ValueDelegate(DBGrid1));
    DBGrid1->horizontalHeader()->setStretchLastSection(false);
    DBGrid1->horizontalHeader()->setMinimumSectionSize(24);
    DBGrid1->setColumnWidth(0, 24);
    DBGrid1->setEditable(true);
    DBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    DBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        // The grid is exactly as wide as its contents. With columns 24, 100 and 100 wide, it is
        // 224 plus two frame widths, the vertical scroll bar and 2. The bar is always on so its
        // width is always reserved, and the horizontal bar is off because it is never needed.
        int w = DBGrid1->frameWidth() * 2 + DBGrid1->verticalScrollBar()->sizeHint().width();
        for (int i = 0; i < 3; ++i) w += DBGrid1->columnWidth(i);
        DBGrid1->setFixedWidth(w + 2);
    }

    Chart1 = new Chart(this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setView3D(false);
    Chart1->setBackground(Qt::white);
    // Bottom labels are the point labels "1", "2", … that RefCurves::refresh gives each row.
    Chart1->setBottomLabels(Chart::BottomLabels::PointLabels);
    Chart1->bottomAxis().increment = 5;
    Chart1->bottomAxis().labelSeparation = 0;
    m_curves->sMin->setColor(QColor(255, 0, 0));
    m_curves->sMin->setPenStyle(ChartSeries::PenStyle::Dot);
    m_curves->sMax->setColor(QColor(0, 128, 0));
    m_curves->sMax->setPenStyle(ChartSeries::PenStyle::Dot);
    // The chart holds the same series objects that RefCurves fills, so a point moved there shows
    // on the next refresh.
    Chart1->addSeries(m_curves->sMin);
    Chart1->addSeries(m_curves->sMax);

    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    lay->addWidget(left);
    lay->addWidget(DBGrid1);
    // Only the chart stretches; the panel and the grid keep their fixed widths.
    lay->addWidget(Chart1, 1);
}

void TForm1::seriesChanged()
{
    // the left axis spans both curves with a little room, so that no line lies on a border
    double lo = 0, hi = 0;
    bool any = false;
    for (const ChartSeries* s : {m_curves->sMin.get(), m_curves->sMax.get()}) {
        double a = 0, b = 0;
        // A series without points gives no range and is skipped.
        if (!s->valueRange(a, b)) continue;
        lo = any ? std::min(lo, a) : a;
        hi = any ? std::max(hi, b) : b;
        any = true;
    }
    ChartAxis& axis = Chart1->leftAxis();
    // With no points at all, the axis goes back to automatic.
    axis.automatic = !any;
    if (any) {
        // lo 10, hi 30 gives room 1 and an axis from 9 to 31. A flat curve at 20 gives room max(1,
        // 20) x 0.05 = 1, so 19 to 21; all zeros give -0.05 to 0.05.
        const double room = (hi > lo ? hi - lo : std::max(1.0, std::abs(hi))) * 0.05;
        axis.minimum = lo - room;
        axis.maximum = hi + room;
    }
    Chart1->refresh();
}

template <class F>
void TForm1::guarded(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        showError(e, this);
    }
    // Runs after a failure too, because an operation that threw midway may already have moved
    // points.
    seriesChanged();
}

// -1 when no item is checked; setCurveType ignores it.
int TForm1::itemIndex() const { return rgTypeGraphItems->checkedId(); }

void TForm1::FormCreate() { Button1Click(); }

void TForm1::rgTypeGraphClick()
{
    guarded([&] { m_curves->setCurveType(itemIndex()); });
}

void TForm1::Button1Click()
{
    guarded([&] { m_curves->refresh(); });
}

void TForm1::Button2Click() { close(); }

void TForm1::Button3Click()
{
    guarded([&] { m_curves->copyMinToMax(); });
}

void TForm1::Button5Click(QObject* sender)
{
    // A null sender gives tag 0, which scale ignores.
    const int tag = sender ? sender->property("Tag").toInt() : 0;
    guarded([&] { m_curves->scale(tag); });
}

void TForm1::Button8Click()
{
    guarded([&] { m_curves->midPoint(Column::MinVal); });
}

void TForm1::Button9Click()
{
    guarded([&] { m_curves->midPoint(Column::MaxVal); });
}

void TForm1::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // where the window manager placed it, framed
    fitToScreen(this);
}

void TForm1::closeEvent(QCloseEvent* e)
{
    // a value typed and not yet posted is kept
    try {
        // CheckBrowseMode posts a modified row and cancels an unmodified one. If the post throws,
        // the error is shown and the window stays open with the row still in edit.
        if (m_curves->TRef.Active()) m_curves->TRef.CheckBrowseMode();
    } catch (const std::exception& ex) {
        showError(ex, this);
        e->ignore();
        return;
    }
    m_curves->TRef.Close();
    e->accept();
}

} // namespace ruvedir
