// The editor's window offscreen: its controls, typing in the grid, the buttons and the radio
// group, refusals, a window that cannot be built, and pictures for a look by eye (written as PNG
// files into $ORVO_LOOK_SHOTS, kept, or a temporary folder).
#include "CurvesFixture.h"

#include "Form1.h"

#include <orvo/platform/Chart.h>
#include <orvo/platform/DataControls.h>

#include <QButtonGroup>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QWindow>

using namespace ruvedir;
using namespace ruvedir_test;
using orvo::platform::Chart;
using orvo::platform::ChartSeries;

namespace {

// Sends the press and the release synchronously with sendEvent, so the widget has handled both
// before this returns. The text travels with the events, which is what editors read when they
// receive typed characters.
void key(QWidget* w, int k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QCoreApplication::sendEvent(w, &release);
}

void type(QWidget* w, const QString& text)
{
    // Digits map to Qt::Key_0 to Qt::Key_9 and letters to Qt::Key_A to Qt::Key_Z by their upper
    // case. Any other character uses its own code as the key, which for ASCII punctuation equals
    // Qt's code. For example, "3,5" sends Key_3, Key_Comma (0x2c) and Key_5, each carrying its
    // character.
    for (QChar c : text) key(w, c.isDigit() ? Qt::Key_0 + (c.unicode() - '0') : c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), QString(c));
}

// The y values of a series in point order, for comparison with columns read from the table.
QList<double> ys(const ChartSeries& s)
{
    QList<double> out;
    for (const auto& p : s.points()) out << p.y;
    return out;
}

// Not blank: more than two colours in the picture.
bool hasContent(const QImage& img)
{
    // Samples every third pixel in each direction and stops as soon as a third distinct colour
    // turns up. A background with a single other colour therefore still counts as blank, and an
    // empty image returns false.
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            colours.insert(img.pixel(x, y));
            if (colours.size() > 2) return true;
        }
    return false;
}

// Pixels inside a rectangle where one channel (0 red, 1 green) clearly dominates the others
// (a dotted line blended with the white background stays so).
int countDominant(const QImage& img, const QRect& r, int channel)
{
    // The chosen channel must exceed each of the other two by at least 40. For example, (255,0,0)
    // and a blended (255,180,180) count for red. (0,128,0) counts for green. A grey (200,200,200)
    // counts for neither. The rectangle's edges are inclusive.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor p = img.pixelColor(x, y);
            const int c[3] = {p.red(), p.green(), p.blue()};
            bool dominant = true;
            for (int k = 0; k < 3; ++k)
                if (k != channel && c[channel] - c[k] < 40) dominant = false;
            if (dominant) ++n;
        }
    return n;
}

} // namespace

// Runs the real window over the database that the fixture created, with dialogs answered by the
// scripted service.
class FormTest : public CurvesTest {
protected:
    std::unique_ptr<TForm1> form;
    void build()
    {
        // create() returns null when the window cannot be built, and the reason reaches the user
        // as a dialog. The assertion prints the captured dialog texts so a failure shows that
        // reason.
        form = TForm1::create();
        ASSERT_NE(form, nullptr) << answers.shownTexts().join("\n").toStdString();
        form->show();
        // Waits until the window is exposed, so that geometry, painting and grab() see a laid-out
        // window. waitUntil keeps processing events while it waits.
        ASSERT_TRUE(waitUntil([this] { return form->windowHandle() && form->windowHandle()->isExposed(); }));
    }
    // Types text into a cell of the grid and ends the cell with Enter.
    void typeInCell(int row, int column, const QString& text)
    {
        // The first character is typed on the grid itself, which opens the cell editor. The rest
        // goes into that editor, and Return commits. The text must not be empty, because only the
        // first key opens the editor. The wait for the editor to vanish ensures the commit has
        // finished before the caller reads the table.
        auto* g = form->DBGrid1;
        const QModelIndex at = g->model()->index(row, column);
        g->setCurrentIndex(at);
        type(g, text.left(1));
        QWidget* editor = g->indexWidget(at);
        ASSERT_NE(editor, nullptr);
        type(editor, text.mid(1));
        key(editor, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([g, at] { return g->indexWidget(at) == nullptr; }));
    }
};

TEST_F(FormTest, WindowShowsCurveZeroWithItsControls)
{
    build();
    EXPECT_EQ(form->windowTitle(), "Organize dynamics references curves");
    EXPECT_EQ(form->rgTypeGraph->title(), "Graph Type");
    QStringList items;
    for (QAbstractButton* b : form->rgTypeGraphItems->buttons()) items << b->text();
    EXPECT_EQ(items, (QStringList{"Surface", "PMoy", "PMax", "Speed", "Rotation"}));
    EXPECT_EQ(form->itemIndex(), 0);
    // Caption, Tag and visibility of every button. The Tag is the number that scale() takes: 1 to
    // 6 for the six scaling buttons, and 0 for the others, including the two hidden extrapolation
    // buttons.
    const struct {
        QPushButton* b;
        const char* caption;
        int tag;
        bool visible;
    } buttons[] = {{form->Button1, "Refresh", 0, true},      {form->Button2, "Close", 0, true},
                   {form->Button3, "Copy Min>Max", 0, true}, {form->Button5, "Max * 0.9", 1, true},
                   {form->Button4, "Max * 1.1", 2, true},    {form->Button6, "Min * 0.9", 3, true},
                   {form->Button7, "Min * 1.1", 4, true},    {form->Button10, "Min / 10", 5, true},
                   {form->Button11, "Max / 10", 6, true},    {form->Button8, "Extrapol. min", 0, false},
                   {form->Button9, "Extarpol. max.", 0, false}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.b->text(), b.caption);
        EXPECT_EQ(b.b->property("Tag").toInt(), b.tag);
        EXPECT_EQ(b.b->isVisible(), b.visible);
        if (b.visible) {
            // An 8-pixel margin around the caption's width, so no visible caption is clipped.
            EXPECT_LE(b.b->fontMetrics().horizontalAdvance(b.b->text()) + 8, b.b->width());
        }
    }
    auto* g = form->DBGrid1;
    ASSERT_EQ(g->model()->columnCount(), 3);
    const QStringList titles{"N°", "Min. Value", "Max. Value"};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(g->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
    // The N° column is narrow and read-only, while both value columns accept edits.
    EXPECT_EQ(g->columnWidth(0), 24);
    EXPECT_FALSE(g->model()->flags(g->model()->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(g->model()->flags(g->model()->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(g->model()->flags(g->model()->index(0, 2)) & Qt::ItemIsEditable);
    // Curve 0 has 20 rows in the fixture database, and row index 4 shows N = 5.
    EXPECT_EQ(g->model()->rowCount(), 20);
    EXPECT_EQ(g->cellText(4, 0), "5");

    Chart* c = form->Chart1;
    EXPECT_FALSE(c->view3D());
    EXPECT_EQ(c->background(), QColor(Qt::white));
    ASSERT_EQ(c->seriesCount(), 2);
    const auto& sMin = *c->series()[0];
    const auto& sMax = *c->series()[1];
    // Series 0 holds MinVal in red and series 1 holds MaxVal in green. Both are dotted and carry
    // no marks.
    EXPECT_EQ(sMin.color(), QColor(255, 0, 0));
    EXPECT_EQ(sMax.color(), QColor(0, 128, 0));
    for (const ChartSeries* s : {&sMin, &sMax}) {
        EXPECT_EQ(s->penStyle(), ChartSeries::PenStyle::Dot);
        EXPECT_FALSE(s->crossMarks());
        EXPECT_FALSE(s->valueMarks());
    }
    QList<double> want;
    for (const Point& p : stored(0)) want << p.min;
    EXPECT_EQ(ys(sMin), want);
    // The ticks are computed for the chart's current geometry. The bottom axis is labelled every
    // five points: 1, 6, 11, 16.
    const orvo::platform::ChartTicks ticks = c->ticksFor(c->currentGeometry());
    QStringList texts;
    for (const auto& t : ticks.bottom) texts << t.second;
    EXPECT_EQ(texts, (QStringList{"1", "6", "11", "16"}));
}

TEST_F(FormTest, ATypedValueMovesItsPointAndIsPostedAtOnce)
{
    build();
    // A comma is used because SetUp installed French format settings, where the comma is the
    // decimal separator. The same setting makes the grid show -12.25 as "-12,25" below.
    typeInCell(2, 1, "3,5");
    EXPECT_EQ(form->curves().sMin->points()[2].y, 3.5);
    EXPECT_EQ(stored(0)[2].min, 3.5);
    // A separate process sees the posted value while the window is still open, so each commit
    // reaches the file at once.
    EXPECT_EQ(readByOtherProcess(0)[2].min, 3.5);
    typeInCell(5, 2, "-12.25");
    EXPECT_EQ(form->curves().sMax->points()[5].y, -12.25);
    EXPECT_EQ(readByOtherProcess(0)[5].max, -12.25);
    EXPECT_EQ(form->DBGrid1->cellText(5, 2), "-12,25");
    EXPECT_TRUE(answers.shown().isEmpty());

    // a text that is no number is refused with a message; nothing moves, nothing is posted
    const QList<Point> before = stored(0);
    const QList<double> minBefore = ys(*form->curves().sMin);
    // A non-numeric entry produces exactly one message that quotes the text. Both the table and
    // the series stay as they were, and the cursor is back in Browse, so no edit is left pending.
    typeInCell(7, 1, "abc");
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_TRUE(answers.shown()[0].text.contains("abc"));
    EXPECT_EQ(stored(0), before);
    EXPECT_EQ(ys(*form->curves().sMin), minBefore);
    EXPECT_EQ(form->curves().TRef.State(), dbe::DataSetState::Browse);
}

// A value with many decimals is shown rounded to two decimals, whole within its column; what is
// stored, drawn and opened for editing stays the value typed.
TEST_F(FormTest, ValueColumnsShowTheirNumbersWhole)
{
    build();
    auto* g = form->DBGrid1;
    // Display rounds to two decimals with a comma. For example, -1234,565432109 shows "-1234,57"
    // and 0,001 shows "0". A whole number such as 12 shows no decimals. The stored value keeps
    // every digit typed.
    const struct {
        int row, column;
        QString typed, shown;
        double stored;
    } cases[] = {
        {3, 1, "3,98891966759", "3,99", 3.98891966759},
        {4, 2, "-1234,565432109", "-1234,57", -1234.565432109},
        {6, 1, "12", "12", 12},
        {8, 2, "0,001", "0", 0.001},
    };
    for (const auto& c : cases) {
        typeInCell(c.row, c.column, c.typed);
        const QModelIndex at = g->model()->index(c.row, c.column);
        auto* styled = qobject_cast<QStyledItemDelegate*>(g->itemDelegateForIndex(at));
        ASSERT_NE(styled, nullptr);
        // The delegate's displayText is the text that is painted in the cell, so the test checks
        // it rather than the raw data.
        const QString shown = styled->displayText(at.data(), QLocale());
        EXPECT_EQ(shown, c.shown) << c.typed.toStdString();
        EXPECT_LT(g->fontMetrics().horizontalAdvance(shown) + 8, g->columnWidth(c.column)) << c.typed.toStdString();
        EXPECT_DOUBLE_EQ(c.column == 1 ? stored(0)[c.row].min : stored(0)[c.row].max, c.stored);
        EXPECT_DOUBLE_EQ((c.column == 1 ? form->curves().sMin : form->curves().sMax)->points()[c.row].y, c.stored);
        // The edit role yields the same text the grid shows, which is why the editor opens on the
        // rounded value.
        EXPECT_EQ(at.data(Qt::EditRole).toString(), g->cellText(c.row, c.column));
    }
    EXPECT_TRUE(answers.shown().isEmpty());
}

// The cell's editor opens on the value as its column shows it, within its cell; a cell opened and
// left without typing keeps the stored value with all its decimals, a value typed is stored.
TEST_F(FormTest, TheCellEditorShowsTheColumnsTextWithinItsCell)
{
    build();
    auto* g = form->DBGrid1;
    // Row 3 now holds a value with 14 decimals, displayed as "3,99".
    typeInCell(3, 1, "3,98891966759003");
    const QModelIndex at = g->model()->index(3, 1);
    g->setCurrentIndex(at);
    // F2 opens the editor on the current cell.
    key(g, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(g->indexWidget(at));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "3,99");
    EXPECT_TRUE(g->visualRect(at).contains(editor->geometry()))
        << editor->geometry().width() << " in " << g->visualRect(at).width();
    // Committing the untouched editor must not write the rounded "3,99" back. The stored value and
    // the chart point keep all their decimals.
    key(editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([g, at] { return g->indexWidget(at) == nullptr; }));
    EXPECT_DOUBLE_EQ(stored(0)[3].min, 3.98891966759003);
    EXPECT_DOUBLE_EQ(form->curves().sMin->points()[3].y, 3.98891966759003);
    // Typing the same text explicitly does store 3.99.
    typeInCell(3, 1, "3,99");
    EXPECT_DOUBLE_EQ(stored(0)[3].min, 3.99);
    EXPECT_TRUE(answers.shown().isEmpty());
}

// On a screen of 800 x 600 the window opens whole on it: every point of the chart and the title
// bar's buttons within reach.
TEST_F(FormTest, TheWindowFitsASmallScreen)
{
    build();
    // The assertion guards the premise: the check is meaningful only on the offscreen 800 x 600
    // screen.
    const QRect screen = form->screen()->availableGeometry();
    ASSERT_LE(screen.width(), 800) << "the offscreen screen is 800 x 600";
    // frameGeometry includes the title bar, so its buttons are on screen as well.
    EXPECT_TRUE(screen.contains(form->frameGeometry())) << form->frameGeometry().width() << " x "
                                                        << form->frameGeometry().height();
    EXPECT_GT(form->Chart1->width(), 200);
}

TEST_F(FormTest, TheGridNeitherAppendsNorDeletesRows)
{
    build();
    auto* g = form->DBGrid1;
    // Row index 19 is the last of the 20 rows, and RecNo counts from 1.
    g->setCurrentIndex(g->model()->index(19, 1));
    ASSERT_EQ(form->curves().TRef.RecNo(), 20);
    // Moving down past the last row, Ctrl+Delete and Insert are the grid's usual ways to append or
    // delete rows. Each one must leave the cursor, the row count and the file as they were.
    for (int i = 0; i < 3; ++i) key(g, Qt::Key_Down);
    key(g, Qt::Key_Delete, {}, Qt::ControlModifier);
    key(g, Qt::Key_Insert);
    EXPECT_EQ(form->curves().TRef.RecNo(), 20);
    EXPECT_EQ(form->curves().TRef.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(g->model()->rowCount(), 20);
    // 100 rows means five curves of 20 rows each.
    EXPECT_EQ(storedCount(), 100);
    EXPECT_EQ(stored(0).size(), 20);
}

TEST_F(FormTest, RadioGroupAndButtonsWorkOnTheChosenCurve)
{
    build();
    const QList<Point> surface = stored(0);
    // The radio buttons' ids are the curve indices, so button(3) selects curve 3.
    form->rgTypeGraphItems->button(3)->click();   // "Speed"
    EXPECT_EQ(form->curves().TRef.Filter(), "Type=3");
    const QList<Point> speed = stored(3);
    EXPECT_EQ(form->DBGrid1->model()->rowCount(), speed.size());
    EXPECT_EQ(form->curves().sMax->points().first().y, speed.first().max);
    // Tag 6 rounds every max to hundredths. For example, 12.345 becomes 1.2345, times 100 is
    // 123.45, Round gives 123, and the result is 1.23. MinVal is untouched.
    form->Button11->click();   // "Max / 10"
    const QList<Point> scaled = stored(3);
    for (int i = 0; i < speed.size(); ++i) {
        EXPECT_DOUBLE_EQ(scaled[i].max, orvo::common::Round(0.1 * speed[i].max * 100) * 0.01);
        EXPECT_EQ(scaled[i].min, speed[i].min);
    }
    // The copy acts on the chosen curve 3 only, and curve 0 keeps the rows read before.
    form->Button3->click();   // "Copy Min>Max"
    EXPECT_EQ(ys(*form->curves().sMin), ys(*form->curves().sMax));
    EXPECT_EQ(stored(0), surface);
    // "Close" hides the window and closes the table cursor.
    form->Button2->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->curves().TRef.Active());
}

TEST_F(FormTest, NoAliasOrNoTableShowsTheEnginesErrorAndBuildsNoWindow)
{
    const struct {
        const char* what;
        std::function<void()> prepare;
    } cases[] = {
        {"no alias", [this] { writeAliases("[Aliases]\nOTHER=" + data + "\n"); }},
        {"no table", [this] {
             writeAliases("[Aliases]\nORVOQMR=" + data + "\n");
             ASSERT_TRUE(QFile::remove(data + "/REFVALUE.DB"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scripted service accumulates the dialogs it has shown, so each case starts empty.
        answers.clear();
        c.prepare();
        EXPECT_EQ(TForm1::create(), nullptr);
        ASSERT_EQ(answers.shown().size(), 1);
        EXPECT_FALSE(answers.shown()[0].text.isEmpty());
        EXPECT_EQ(answers.shown()[0].icon, orvo::platform::Icon::Error);
        // The message is matched without regard to case. It names either the alias as the editor
        // spells it or the table.
        EXPECT_TRUE(answers.shown()[0].text.contains(c.what == std::string("no alias") ? "OrvoQmr" : "REFVALUE", Qt::CaseInsensitive))
            << answers.shown()[0].text.toStdString();
    }
}

TEST_F(FormTest, PicturesOfSurfaceAndRotation)
{
    // The temporary folder lives until the end of the test, so the pictures exist during it. A
    // folder named by ORVO_LOOK_SHOTS is kept.
    std::unique_ptr<QTemporaryDir> temp;
    QString folder = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    if (folder.isEmpty()) {
        temp = std::make_unique<QTemporaryDir>();
        folder = temp->path();
    }
    QDir().mkpath(folder);
    build();
    for (int type : {0, 4}) {
        // Shows each curve in turn and grabs the whole window, frame excluded.
        form->rgTypeGraphItems->button(type)->click();
        const QImage img = form->grab().toImage();
        const QString path = folder + QStringLiteral("/ruvedir_%1.png").arg(type == 0 ? "surface" : "rotation");
        ASSERT_TRUE(img.save(path)) << path.toStdString();
        EXPECT_TRUE(hasContent(img));
        // both dotted lines inside the chart
        const QRect chart = form->Chart1->geometry();
        // More than 50 clearly red and 50 clearly green pixels inside the chart's rectangle stand
        // for the two dotted series.
        EXPECT_GT(countDominant(img, chart, 0), 50) << type;
        EXPECT_GT(countDominant(img, chart, 1), 50) << type;
        // nothing overlaps: the left panel, the grid and the chart side by side
        EXPECT_LE(form->rgTypeGraph->parentWidget()->geometry().right(), form->DBGrid1->geometry().left());
        EXPECT_LE(form->DBGrid1->geometry().right(), chart.left());
        // the three titles fit their columns
        auto* h = form->DBGrid1->horizontalHeader();
        // Each header title's text width must fit its section width.
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(h->fontMetrics().horizontalAdvance(h->model()->headerData(c, Qt::Horizontal).toString()), h->sectionSize(c)) << c;
    }
}
