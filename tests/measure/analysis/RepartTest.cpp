// The load repartition window: snapping, splits, percentages and pies as computations, then the
// window through its exports on hand-made rows (a 32 x 32 plate, the 16 x 16 plate) and a
// simulator recording, with real print requests answered by the host.
#include "ExportsFixture.h"

#include "analysis/Repart.h"
#include "analysis/RepartCalc.h"
#include "draw/Colors.h"
#include "hw/Plate.h"

#include <orvo/common/Delphi.h>

#include <orvo/platform/Messages.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

using namespace orvobox;
using namespace orvobox::analysis;
using namespace orvobox::test;

namespace {

// Builds a mouse event at a widget-local point, with its global position taken from mapToGlobal,
// and delivers it through sendEvent. The handler therefore runs before this returns, so a test can
// check the crosshair right after each call.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// A press reports the left button both as the cause and as held. A release reports no button held,
// so the window sees the drag end.
void press(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
void release(QWidget* w, QPoint at) { mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
// Press and release at the same point, so the crosshair ends where the pointer was put down.
void click(QWidget* w, QPoint at)
{
    press(w, at);
    release(w, at);
}

// alignOnSensor turns a pointer position on a square mask into a sensor column and row, and the
// pixel that column or row ends on. With 400 pixels and 64 cells a step is 6.25 pixels: column 2
// gives 2 × 6.25 = 12.5, which lands on 12, while row 6 gives 37.5, which lands on 38. Positions
// outside the mask are held to columns and rows 1..cells.
TEST(RepartCalc, CrosshairSnapsToSensorBoundaries)
{
    struct Case {
        int x, y, mask, cells;
        int column, row, px, py;
    };
    // Each case gives the pointer x and y, the mask size in pixels, the sensor count per side, and
    // the expected column, row and pixel position. With 16 pixels and 8 cells the step is 2, so x
    // = 1 falls in half-step 0.5, is raised to column 1 and ends on pixel 2.
    const Case cases[] = {
        // 64 doubled sensors over 400 pixels: 6.25-pixel steps, rounded halves to even.
        {0, 0, 400, 64, 1, 1, 6, 6},        // the corner: after column 1 and row 1, never 0
        {3, 2, 400, 64, 1, 1, 6, 6},
        {12, 37, 400, 64, 2, 6, 12, 38},    // 12.5 -> 12, 37.5 -> 38
        {200, 100, 400, 64, 32, 16, 200, 100},
        {399, 400, 400, 64, 64, 64, 400, 400},
        {450, -20, 400, 64, 64, 1, 400, 6},  // dragged outside: clamped
        // 2-pixel steps: pointer halves go to the even column.
        {1, 3, 16, 8, 1, 2, 2, 4},          // 0.5 -> 0 (then 1), 1.5 -> 2
        {5, 7, 16, 8, 2, 4, 4, 8},          // 2.5 -> 2, 3.5 -> 4
    };
    for (const Case& c : cases) {
        // Mask and cell counts are passed twice because every case is square: the same value
        // serves as width and height.
        const CrossPosition p = alignOnSensor(c.x, c.y, c.mask, c.mask, c.cells, c.cells);
        EXPECT_EQ(p.column, c.column) << c.x << "," << c.y;
        EXPECT_EQ(p.row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(p.x, c.px) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.py) << c.x << "," << c.y;
    }
}

// footSplits tells how many columns of each foot lie before the crosshair column. In a static row
// of 64 columns, a column below 32 splits the left foot and leaves 1 for the right foot. Column 32
// gives 1 and 0. A column above 32 splits the right foot at column minus 32, so 40 gives 8. In a
// dynamic row the left split is the column itself and the right split is 0.
TEST(RepartCalc, FootSplits)
{
    struct Case {
        bool dynamic;
        int columns, column, left, right;
    };
    const Case cases[] = {
        {false, 64, 1, 1, 1},    {false, 64, 10, 10, 1}, {false, 64, 31, 31, 1},  // below H: left foot
        {false, 64, 32, 1, 0},                                                   // H: right part empty
        {false, 64, 40, 1, 8},   {false, 64, 64, 1, 32},                         // above H: right foot
        {true, 64, 10, 10, 0},   {true, 64, 50, 50, 0},                          // dynamic: W = C
    };
    for (const Case& c : cases) {
        const FootSplits s = footSplits(c.dynamic, c.columns, c.column);
        EXPECT_EQ(s.left, c.left) << c.column;
        EXPECT_EQ(s.right, c.right) << c.column;
    }
}

// A one-image acquisition of 2 x 2 doubled sensors, one per quadrant at the crosshair (1, 1).
struct Doubled2x2 {
    // A 2 × 2 plate with one 4-byte frame, marked dynamic, so the whole image is one foot. Frames
    // holds the four sensor bytes in the order listed by the test cases.
    TAcqui acq;
    explicit Doubled2x2(std::array<uint8_t, 4> v)
    {
        acq.Plate().Columns = 2;
        acq.Plate().Rows = 2;
        acq.DimImage = 4;
        acq.NbImages = 1;
        acq.TypeAcq = mkDynamic;
        acq.Frames = QByteArray(reinterpret_cast<const char*>(v.data()), 4);
        acq.Loaded = true;
    }
};

// ActiveThreshold is a shared global. It is set to 30 here so that a value must exceed 30 to carry
// load, and it is put back at the end; only EXPECT checks are used in between, so nothing returns
// early. In the last case only the 200 exceeds the threshold, so one quadrant takes 100 and both
// sums that include it are 100.
TEST(RepartCalc, PercentagesRoundedPerQuadrant)
{
    const uint8_t keep = ActiveThreshold;
    ActiveThreshold = 30;
    struct Case {
        std::array<uint8_t, 4> image;  // front-left, front-right, back-left, back-right
        Quadrants q;
        int av, ar, g, d;
    };
    const Case cases[] = {
        // Thirds: 33 + 33 + 33, the sums total 99.
        {{120, 120, 120, 0}, {33, 33, 33, 0}, 66, 33, 66, 33},
        // 2:2:2:1 sevenths: 29 + 29 + 29 + 14, the sums total 101.
        {{120, 120, 120, 60}, {29, 29, 29, 14}, 58, 43, 58, 43},
        // Eighths: 12.5 -> 12, 37.5 -> 38.
        {{40, 120, 40, 120}, {38, 12, 12, 38}, 50, 50, 24, 76},
        // Values not above the threshold carry no load; an empty foot gives 0 everywhere.
        {{30, 30, 30, 30}, {0, 0, 0, 0}, 0, 0, 0, 0},
        {{200, 30, 0, 0}, {0, 100, 0, 0}, 100, 0, 100, 0},
    };
    for (const Case& c : cases) {
        Doubled2x2 d(c.image);
        // The crosshair sits at column 1, row 1 of the 2 × 2 image, so each sensor falls in its
        // own quadrant. All the load goes to the left quadrants, and the right quadrants stay
        // empty.
        const Repartition r = repartition(d.acq, true, 1, 1);
        EXPECT_EQ(r.left, c.q) << int(c.image[0]) << " " << int(c.image[3]);
        EXPECT_EQ(r.left.front(), c.av);
        EXPECT_EQ(r.left.back(), c.ar);
        EXPECT_EQ(r.left.left(), c.g);
        EXPECT_EQ(r.left.right(), c.d);
        EXPECT_EQ(r.right, Quadrants{});
    }
    ActiveThreshold = keep;
}

// pieSlices keeps the four values in order, giving them green, red, yellow and blue. A zero value
// is dropped, but the slices left keep the colour of their position, so {0, 60, 0, 40} gives red
// then blue. An empty input gives no slices.
TEST(RepartCalc, PieSlicesInOrderWithoutZeros)
{
    const QVector<PieSlice> all = pieSlices({10, 20, 30, 40});
    ASSERT_EQ(all.size(), 4);
    const std::pair<double, QColor> want[] = {
        {10, QColor(0, 128, 0)}, {20, QColor(255, 0, 0)}, {30, QColor(255, 255, 0)}, {40, QColor(0, 0, 255)}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(all[i].value, want[i].first);
        EXPECT_EQ(all[i].colour, want[i].second);
    }
    const QVector<PieSlice> some = pieSlices({0, 60, 0, 40});
    ASSERT_EQ(some.size(), 2);
    EXPECT_EQ(some[0].colour, QColor(255, 0, 0));
    EXPECT_EQ(some[1].colour, QColor(0, 0, 255));
    EXPECT_TRUE(pieSlices({}).isEmpty());
}

} // namespace

// The fixture opens the library, records the messages it sends to the host, and shows the
// repartition window through OVRepart.
class RepartTest : public ExportsTest {
protected:
    // One pair per message. For a print request the second value becomes w × 100000 + l, so both
    // parameters fit in one number; PrintRequestSavesEveryPart looks for 4 × 100000 + the row id.
    std::vector<std::pair<uint32_t, intptr_t>> got;
    // Runs inside the message handler, while the print request is still being answered and the
    // window is still open.
    std::function<void()> onPrint;
    bool ran = false;

    // The handler is installed before OVInit, so messages sent during start-up are also recorded.
    // It answers every message with 1 and reports each one as handled. OVInit must return a
    // positive value before the host handle is set.
    void startLib()
    {
        mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
        env->writeIni(QStringLiteral("[PLATE]\r\nNAME=PORT1\r\n[STATIC]\r\nNBSCAN=1\r\n"));
        orvo::platform::setMessageHandler(host.get(), [this](uint32_t msg, intptr_t w, intptr_t l, intptr_t& r) {
            got.push_back({msg, w});
            if (msg == OV_WM_PRINTREQUEST) {
                got.back().second = w * 100000 + l;
                if (onPrint) onPrint();
            }
            r = 1;
            return true;
        });
        ASSERT_GT(OVInit(0, handle(), env->aliasUtf8().constData(), 2047), 0);
        OVSetHostHandle(handle());
    }
    // The answer for the window named TfmRepart is registered before OVRepart is called. When the
    // window comes up, the answer pumps pending messages 50 times so it can settle, then runs f on
    // it and answers 1. ran is cleared first, so a call that never opens the window leaves it
    // false. The result of OVRepart is returned unchanged.
    int32_t show(int32_t id, uint16_t image, uint8_t side, std::function<void(TfmRepart*)> f)
    {
        ran = false;
        env->dialogs.answerDialog(QStringLiteral("TfmRepart"), [&](QDialog* d) {
            ran = true;
            for (int i = 0; i < 50; ++i) orvo::platform::ProcessMessages();
            f(static_cast<TfmRepart*>(d));
            return 1;
        });
        return OVRepart("Répartition", id, image, side);
    }
    // A static row of the 32 x 32 plate: a left foot on columns 4..11 (100) and a right foot on
    // columns 20..27 (150), rows 8..23.
    int32_t static32()
    {
        // One byte per sensor, row by row, with every sensor outside the two feet left at zero.
        QByteArray img(32 * 32, '\0');
        for (int r = 8; r < 24; ++r)
            for (int c = 0; c < 32; ++c)
                if (c >= 4 && c < 12) img[r * 32 + c] = char(100);
                else if (c >= 20 && c < 28) img[r * 32 + c] = char(150);
        // The returned row id is what show passes to OVRepart.
        return insertRow(0, 1, 0, img, 3, 70.0, 32 * 32);
    }
    // Load of rows r0..r1, columns c0..c1 (1-based, inclusive) of the doubled image, read
    // straight from its bytes.
    static int64_t load(const TAcqui& d, int r0, int r1, int c0, int c1)
    {
        // Sensor (r, c) is at byte (r − 1) × Columns + (c − 1) of image 0. Only values above
        // ActiveThreshold are added, matching the load the window counts. An empty range, with c1
        // below c0, sums to 0.
        const uint8_t* img = d.Image(0);
        int64_t sum = 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const uint8_t v = img[(r - 1) * d.Columns() + (c - 1)];
                if (v > ActiveThreshold) sum += v;
            }
        return sum;
    }
    static uint16_t pc(int64_t part, int64_t total)
    {
        // A total of zero or less gives 0 rather than dividing by zero. Otherwise, for example, a
        // part of 1 over a total of 8 gives 12.5, which Round brings to 12.
        return total <= 0 ? 0 : uint16_t(orvo::common::Round(100.0 * double(part) / double(total)));
    }
    // The quadrants of columns c0..c0+w-1 split after s, row r, read independently.
    static Quadrants expected(const TAcqui& d, int c0, int w, int s, int r)
    {
        // The total is the whole band of w columns over all rows. Front is rows 1..r and back is
        // rows r + 1..R. The left part is the first s columns and the right part the rest. With c0
        // = 33, w = 32 and s = 16, that is columns 33..48 and 49..64. With s = 0 the left range is
        // empty, so its two quadrants are 0.
        const int R = d.Rows();
        const int64_t t = load(d, 1, R, c0, c0 + w - 1);
        Quadrants q;
        q.frontLeft = pc(load(d, 1, r, c0, c0 + s - 1), t);
        q.backLeft = pc(load(d, r + 1, R, c0, c0 + s - 1), t);
        q.frontRight = pc(load(d, 1, r, c0 + s, c0 + w - 1), t);
        q.backRight = pc(load(d, r + 1, R, c0 + s, c0 + w - 1), t);
        return q;
    }
    static QVector<double> pieValues(const orvo::platform::ChartSeries& s)
    {
        // A pie slice's value is read back as the y of its point.
        QVector<double> v;
        for (const auto& p : s.points()) v.append(p.y);
        return v;
    }
};

TEST_F(RepartTest, StaticCrosshairSplitsBothFeet)
{
    startLib();
    const int32_t id = static32();
    // All three options are set before the window opens, so the test can see it clear them while
    // open and set them again after closing.
    DisplayOpts.ToolItems = DisplayOpts.ToeLines = DisplayOpts.AngleLines = true;
    EXPECT_EQ(show(id, 1, 1, [&](TfmRepart* w) {
        EXPECT_EQ(analysis::openRepart(), w);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Répartition"));
        // The three options are off while the window is open.
        EXPECT_FALSE(DisplayOpts.ToolItems || DisplayOpts.ToeLines || DisplayOpts.AngleLines);
        const TAcqui& d = *w->Doubled;
        // The 32 × 32 plate is shown doubled, 64 × 64.
        EXPECT_EQ(d.Columns(), 64);
        EXPECT_EQ(d.Rows(), 64);
        // LastX stays −1 until the first click draws a crosshair.
        EXPECT_EQ(w->LastX, -1);
        EXPECT_FALSE(w->labLEftFoot->isHidden());
        EXPECT_FALSE(w->chProfilR->isHidden());
        // Pies empty until the first click; profiles filled at once.
        EXPECT_EQ(w->sPieL->count(), 0);
        EXPECT_EQ(w->sBottomL->count(), 64);
        EXPECT_EQ(w->sProfilL->count(), 64);
        EXPECT_EQ(w->sProfilR->count(), 64);
        // Row profiles: the half-row mean across, the row number (1-based) down.
        for (int r = 0; r < 64; ++r) {
            EXPECT_EQ(w->sProfilL->points()[r].y, r + 1);
            EXPECT_FLOAT_EQ(float(w->sProfilL->xOf(r)), d.RowMean(0, fsLeft, r));
            EXPECT_EQ(w->sProfilR->points()[r].y, r + 1);
            EXPECT_FLOAT_EQ(float(w->sProfilR->xOf(r)), d.RowMean(0, fsRight, r));
        }
        // Profile index 31 is row 32, inside the doubled footprint.
        EXPECT_GT(w->sProfilL->xOf(31), 0);  // the feet stand on rows 17..48 doubled
        for (int c = 0; c < 64; ++c) EXPECT_FLOAT_EQ(float(w->sBottomL->points()[c].y), d.ColumnMean(0, c));

        struct Click {
            QPoint at;
            int column, row, leftSplit, rightSplit;
        };
        // The mask is 400 pixels wide, so a column is x / 6.25: 120 gives 19, 200 gives 32 and 300
        // gives 48. Rows come the same way from y. The two split values follow footSplits for
        // these columns: 19 splits the left foot, and 48 splits the right foot after 48 − 32 = 16
        // columns.
        const Click clicks[] = {
            {{0, 0}, 1, 1, 1, 1},          // the corner
            {{120, 200}, 19, 32, 19, 1},   // left half: splits the left foot
            {{200, 150}, 32, 24, 1, 0},    // column H: right foot's left part empty
            {{300, 250}, 48, 40, 1, 16},   // right half: splits the right foot
        };
        for (const Click& c : clicks) {
            press(w->Mask, c.at);
            release(w->Mask, c.at);
            EXPECT_EQ(w->CrossColumn, c.column) << c.at.x();
            EXPECT_EQ(w->CrossRow, c.row) << c.at.y();
            // The drawn x is the column times 6.25, rounded; column 19 gives 118.75, so 119.
            EXPECT_EQ(w->LastX, int(orvo::common::Round(6.25 * c.column)));
            const Quadrants left = expected(d, 1, 32, c.leftSplit, c.row);
            const Quadrants right = expected(d, 33, 32, c.rightSplit, c.row);
            EXPECT_EQ(w->Percents.left, left) << c.at.x();
            EXPECT_EQ(w->Percents.right, right) << c.at.x();
            QVector<double> want;
            for (const PieSlice& s : pieSlices(left)) want.append(s.value);
            EXPECT_EQ(pieValues(*w->sPieL), want);
        }
        // The last click split the right foot after its 16th column, at row 40 of 64: its
        // footprint (rows 17..48, columns 41..56 doubled) has a share in every quadrant.
        EXPECT_GT(w->Percents.right.frontLeft, 0);
        EXPECT_GT(w->Percents.right.backRight, 0);
        // After the last click the left foot is split after column 1. The left foot starts at
        // doubled column 9, so its left part holds no load.
        EXPECT_EQ(w->Percents.left.frontLeft + w->Percents.left.backLeft, 0);
        // A drag moves the lines while the button is held, not after.
        press(w->Mask, QPoint(50, 50));
        mouse(w->Mask, QEvent::MouseMove, QPoint(100, 50), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(w->CrossColumn, 16);
        release(w->Mask, QPoint(100, 50));
        mouse(w->Mask, QEvent::MouseMove, QPoint(300, 50), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(w->CrossColumn, 16);
    }), 1);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(DisplayOpts.ToolItems && DisplayOpts.ToeLines && DisplayOpts.AngleLines);
    EXPECT_EQ(analysis::openRepart(), nullptr);
}

TEST_F(RepartTest, DynamicShowsOneFootAndMapsTheImage)
{
    startLib();
    // 40 frames: frame i loads sensor (row 4, column i % 16).
    Frames16 f(1, 40);
    // Frame i puts value 60 + 4 × i on one sensor of row 4, moving across the 16 columns, so the
    // load changes from frame to frame.
    for (int i = 0; i < 40; ++i) f.set(i, 4, i % 16, uint8_t(60 + 4 * i));
    const int32_t id = insertRow(1, 40, 50, f.withMax());
    struct Case {
        uint16_t image;
        uint8_t side;
        int current;  // 0-based image shown
    };
    // Each case gives an image number and a side, and the 0-based image the window must show.
    // Numbers past the frames fall on the last image shown for that side.
    const Case cases[] = {{1, 1, 0}, {3, 2, 22}, {20, 1, 19}, {21, 1, 40}, {21, 2, 41}, {42, 2, 41}};
    for (const Case& c : cases) {
        EXPECT_EQ(show(id, c.image, c.side, [&](TfmRepart* w) {
            EXPECT_EQ(w->Source->CurImage, c.current) << c.image << "/" << int(c.side);
            EXPECT_TRUE(w->labLEftFoot->isHidden());
            EXPECT_TRUE(w->labRightFoot->isHidden());
            EXPECT_TRUE(w->chProfilR->isHidden());
            EXPECT_TRUE(w->chPieR->isHidden());
            // One whole-row profile.
            ASSERT_EQ(w->sProfilL->count(), 32);
            for (int r = 0; r < 32; ++r) EXPECT_FLOAT_EQ(float(w->sProfilL->points()[r].x), w->Doubled->RowMean(0, fsBoth, r));
            EXPECT_EQ(w->sProfilR->count(), 0);
            // The whole image is the only foot, split at the crosshair column.
            click(w->Mask, QPoint(200, 200));
            EXPECT_EQ(w->Percents.left, expected(*w->Doubled, 1, 32, 16, 16));
            EXPECT_EQ(w->Percents.right, Quadrants{});
            EXPECT_EQ(w->sPieR->count(), 0);
        }), 1);
    }
}

TEST_F(RepartTest, FailuresShowNothingAndRestoreOptions)
{
    startLib();
    Frames16 stat(0, 1);
    stat.set(0, 4, 4, 200);
    const int32_t id = insertRow(0, 1, 0, stat.withMax());
    // A plate of 128 x 128: its doubled image holds 65,536 bytes.
    {
        // Adds a 128 × 128 plate row whose first field, 40, is the plate value passed to insertRow
        // for the large row below.
        dbe::Table t(env->alias(), QStringLiteral("Plates.db"));
        t.Open();
        t.Append();
        t.Fields(0)->setAsInteger(40);
        t.Fields(1)->setAsString(QStringLiteral("BIG128"));
        t.Fields(2)->setAsInteger(0);
        t.Fields(3)->setAsInteger(128);
        t.Fields(4)->setAsInteger(128);
        t.Fields(5)->setAsFloat(8.0);
        t.Fields(6)->setAsFloat(8.0);
        t.Post();
        t.FlushBuffers();
        t.Close();
    }
    QByteArray big(128 * 128, '\0');
    big[5000] = char(200);
    const int32_t bigId = insertRow(0, 1, 0, big, 40, 70.0, 128 * 128);

    struct Case {
        int32_t id;
        uint16_t image;
        int32_t result;
    };
    // An unknown row id gives −1. Images 0 and 2 of a one-image row give −5. The 128 × 128 plate
    // gives −1.
    const Case cases[] = {{999999, 1, -1}, {id, 0, -5}, {id, 2, -5}, {bigId, 1, -1}};
    for (const Case& c : cases) {
        // ToeLines is set false while the other two are true, so the checks below show the options
        // are restored as they were, not simply switched back on.
        DisplayOpts.ToolItems = true;
        DisplayOpts.ToeLines = false;
        DisplayOpts.AngleLines = true;
        EXPECT_EQ(show(c.id, c.image, 1, [](TfmRepart*) {}), c.result) << c.id << "/" << c.image;
        // A failed call never opens the window, so the answer callback is never reached.
        EXPECT_FALSE(ran);
        EXPECT_TRUE(DisplayOpts.ToolItems);
        EXPECT_FALSE(DisplayOpts.ToeLines);
        EXPECT_TRUE(DisplayOpts.AngleLines);
    }
    // With no repartition window open, saving a part returns 0 and writes nothing.
    EXPECT_EQ(OVRepartSaveToFile(1, 0, 0, 0, 0, "x.bmp", 0), 0);  // no window
}

TEST_F(RepartTest, PrintRequestSavesEveryPart)
{
    startLib();
    const int32_t id = static32();
    QTemporaryDir dir;
    auto file = [&](const QString& name) { return dir.filePath(name).toUtf8(); };
    // The colour table is saved before printing and compared after the window closes, because
    // printing draws the charts on white.
    uint32_t colours[kColorCount];
    for (int i = 0; i < kColorCount; ++i) colours[i] = getColor(i);
    EXPECT_EQ(show(id, 1, 1, [&](TfmRepart* w) {
        click(w->Mask, QPoint(120, 200));
        const QColor pieColour = w->chPieL->background();
        const QColor lineColour = w->chBottom->background();
        const QPoint crosshair(w->LastX, w->LastY);
        auto layout = [w] {
            QList<QRect> r;
            for (QWidget* c : std::initializer_list<QWidget*>{w->dpFoot, w->chPieL, w->chBottom, w->chProfilL,
                                                              w->chProfilR, w->chPieR})
                r.append(c->geometry());
            return r;
        };
        const QList<QRect> before = layout();
        struct Want {
            uint8_t part;
            QSize size;
        };
        const Want parts[] = {{1, {400, 400}}, {2, w->chPieL->size()},    {3, w->chBottom->size()},
                              {4, w->chProfilL->size()}, {5, w->chProfilR->size()}, {6, w->chPieR->size()}};
        // The saves run while the print request is being answered. Parts 1..6 succeed at their
        // on-screen sizes, and the last argument 1 asks for the pie as EMF. Parts 0 and 7, a
        // folder that does not exist and an empty name each return 0.
        onPrint = [&] {
            EXPECT_FALSE(w->btPrint->isEnabled());
            for (const Want& p : parts)
                EXPECT_EQ(OVRepartSaveToFile(p.part, 0, 0, 10, 10, file(QStringLiteral("p%1.bmp").arg(p.part)), 0), 1)
                    << int(p.part);
            EXPECT_EQ(OVRepartSaveToFile(2, 0, 0, 0, 0, file("pie.emf"), 1), 1);
            EXPECT_EQ(OVRepartSaveToFile(0, 0, 0, 0, 0, file("p0.bmp"), 0), 0);
            EXPECT_EQ(OVRepartSaveToFile(7, 0, 0, 0, 0, file("p7.bmp"), 0), 0);
            EXPECT_EQ(OVRepartSaveToFile(1, 0, 0, 0, 0, "/nonexistent-folder/a.bmp", 0), 0);
            EXPECT_EQ(OVRepartSaveToFile(3, 0, 0, 0, 0, "/nonexistent-folder/b.bmp", 0), 0);
            EXPECT_EQ(OVRepartSaveToFile(3, 0, 0, 0, 0, "", 0), 0);
        };
        HostKind = hkTavrine;  // the on-top state comes back after the request
        w->setOnTop(true);
        // The click sends the print request to the host and re-enables the button and the on-top
        // state only after onPrint has returned.
        w->btPrintClick();
        EXPECT_TRUE(w->onTop());
        EXPECT_TRUE(w->btPrint->isEnabled());
        for (const Want& p : parts) EXPECT_EQ(QImage(dir.filePath(QStringLiteral("p%1.bmp").arg(p.part))).size(), p.size);
        EXPECT_GT(QFileInfo(dir.filePath("pie.emf")).size(), 0);
        EXPECT_FALSE(QFile::exists(dir.filePath("p0.bmp")));
        EXPECT_FALSE(QFile::exists(dir.filePath("p7.bmp")));
        // The image: white background, the crosshair in black through the last drawn point.
        const QImage img(dir.filePath("p1.bmp"));
        EXPECT_EQ(QColor(img.pixel(2, 2)), QColor(Qt::white));
        // Rows and columns near the 400-pixel edge are checked so the point lies on the crosshair
        // lines, away from the foot.
        EXPECT_EQ(QColor(img.pixel(crosshair.x(), 395)), QColor(Qt::black));
        EXPECT_EQ(QColor(img.pixel(395, crosshair.y())), QColor(Qt::black));
        // Charts are drawn on white without the crosshair, and get their own colours back.
        const QImage bottom(dir.filePath("p3.bmp"));
        // The bottom chart's image has no crosshair drawn at the crosshair's x.
        EXPECT_EQ(QColor(bottom.pixel(crosshair.x(), 2)), QColor(Qt::white));
        EXPECT_EQ(w->chPieL->background(), pieColour);
        EXPECT_EQ(w->chPieR->background(), pieColour);
        EXPECT_EQ(w->chBottom->background(), lineColour);
        EXPECT_EQ(w->LastX, crosshair.x());
        // Printing must leave every part's geometry and the crosshair exactly where they were.
        EXPECT_EQ(layout(), before);
    }), 1);
    bool printed = false;
    // The window sends print request wParam 4 with the row id as lParam.
    for (const auto& g : got) printed = printed || (g.first == OV_WM_PRINTREQUEST && g.second == 4 * 100000 + id);
    EXPECT_TRUE(printed);
    for (int i = 0; i < kColorCount; ++i) EXPECT_EQ(getColor(i), colours[i]) << i;
    // Once the window has closed, saving a part returns 0 again.
    EXPECT_EQ(OVRepartSaveToFile(1, 0, 0, 0, 0, file("late.bmp"), 0), 0);
}

TEST_F(RepartTest, Look)
{
    std::unique_ptr<QTemporaryDir> temp;
    // Screenshots go to the folder lookShotFolder returns; temp keeps a temporary folder alive for
    // the test when one is used.
    const QString folder = lookShotFolder(temp);
    start(QStringLiteral("QMR38"), "stand");
    uint16_t vp = 0;
    const int32_t id = createValidated(0, vp);
    ASSERT_GT(id, 0);
    EXPECT_EQ(show(id, 1, 1, [&](TfmRepart* w) {
        w->resize(1000, 720);
        // The click fills both pies before the window is grabbed; the checks confirm each pie has
        // slices.
        click(w->Mask, QPoint(130, 190));
        EXPECT_GT(w->sPieL->count(), 0);
        EXPECT_GT(w->sPieR->count(), 0);
        EXPECT_TRUE(w->grab().toImage().save(folder + "/repart_static.png"));
    }), 1);
}

TEST_F(RepartTest, LookDynamic)
{
    std::unique_ptr<QTemporaryDir> temp;
    const QString folder = lookShotFolder(temp);
    start(QStringLiteral("QMR38"), "walk");
    answerDynamic(30, 50, 0.6);
    uint16_t vp = 0;
    // A validated dynamic row of 50 frames, made from the simulated walk answered above.
    const int32_t id = createValidated(1, vp, 50);
    ASSERT_GT(id, 0);
    // The maximum image of the left foot.
    EXPECT_EQ(show(id, 31, 1, [&](TfmRepart* w) {
        w->resize(1000, 720);
        click(w->Mask, QPoint(210, 230));
        EXPECT_GT(w->sPieL->count(), 0);
        EXPECT_TRUE(w->grab().toImage().save(folder + "/repart_dynamic.png"));
    }), 1);
}

// Shown on the screen it opens on (the test screen is 800 x 600): a window that fits it, with its
// image at full size and its buttons within reach, maximized or not.
TEST_F(RepartTest, FitsTheScreenWithItsButtonsReachable)
{
    start(QStringLiteral("QMR38"), "stand");
    uint16_t vp = 0;
    const int32_t id = createValidated(0, vp);
    ASSERT_GT(id, 0);
    // The window is checked once as shown and once with its state cleared to normal, since it can
    // open maximized.
    for (bool maximized : {true, false}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        EXPECT_EQ(show(id, 1, 1, [&](TfmRepart* w) {
            if (!maximized) w->setWindowState(Qt::WindowNoState);
            w->show();
            QApplication::processEvents();
            const QRect screen = w->screen()->availableGeometry();
            EXPECT_LE(w->width(), screen.width());
            EXPECT_LE(w->height(), screen.height());
            EXPECT_TRUE(screen.contains(w->geometry())) << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
            for (QWidget* b : {static_cast<QWidget*>(w->btClose), static_cast<QWidget*>(w->btPrint)}) {
                EXPECT_TRUE(b->isVisible());
                const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
                EXPECT_TRUE(screen.contains(r)) << r.x() << "," << r.y();
                // The buttons must lie inside the window's own rectangle as well as on the screen,
                // so neither is cut off.
                EXPECT_TRUE(w->rect().contains(QRect(b->mapTo(w, QPoint(0, 0)), b->size())));
            }
            // The foot image keeps its full 400 × 400 size whatever the window state.
            EXPECT_EQ(w->dpFoot->size(), QSize(400, 400));
            w->hide();
        }), 1);
    }
}
