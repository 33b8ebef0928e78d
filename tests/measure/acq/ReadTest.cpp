// Reading acquisitions from the plate, with frames fed through the acquisition's frame seam.
#include "AcqFixture.h"
#include "acq/AcqEnv.h"
#include "dialogs/MsgBox.h"

#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>

using namespace acqtest;
using namespace orvo::platform;

namespace {

// The scripted service, with a hook run when the Yes/No confirmation is asked.
class ReadDialogs : public ScriptedDialogService {
public:
    // Runs just before each Yes/No box is handed to the scripted service, so a test can change
    // state at the moment a confirmation is asked while the scripted answer is still consumed.
    std::function<void()> onConfirm;
    QStringList libraryBoxes;  // texts of the library's own message box
    ReadDialogs() { reset(); }
    void reset()
    {
        clear();
        libraryBoxes.clear();
        onConfirm = nullptr;
        // Registered again on every reset: each TfmMsgBox the library opens is answered with 1 and
        // its label text recorded, so libraryBoxes lists those boxes in the order they appeared.
        answerDialog(QStringLiteral("TfmMsgBox"), [this](QDialog* d) {
            libraryBoxes << static_cast<orvobox::TfmMsgBox*>(d)->Label1->text();
            return 1;
        });
    }
    int messageBox(const QString& text, const QString& caption, Buttons b, Icon i, QWidget* parent) override
    {
        if (b == Buttons::YesNo && onConfirm) onConfirm();
        return ScriptedDialogService::messageBox(text, caption, b, i, parent);
    }
    // Counts the confirmation question by its exact French text; other boxes in shown() are
    // ignored.
    int confirmations() const
    {
        int n = 0;
        for (const auto& s : shown())
            if (s.text == QLatin1String("L'acquisition est-elle correcte ?")) ++n;
        return n;
    }
};

// Sets up a 4 x 4 plate of 16 sensors, replaces the plate reader with a lambda fed by `frame`, and
// listens on a host window for the foot-wait messages a dynamic read posts.
struct AcqRead : ::testing::Test {
    GlobalsGuard guard;
    ReadDialogs dialogs;
    ScopedDialogService scope{&dialogs};
    TPlate plate;
    TAcqui acq;
    int calls = 0;
    QList<int> scansAsked;
    std::function<void(int call, uint8_t* frame)> frame;  // fills frame number `call`
    QWidget host;
    QList<QPair<intptr_t, intptr_t>> footWaits;

    void SetUp() override
    {
        plate.PlateType = 1;
        plate.Columns = plate.Rows = 4;
        plate.SensorCount = 16;
        plate.SensorWidth = plate.SensorHeight = 10;
        // Ini.NbScan is the scan count a static read passes to the reader, seen as 10 in
        // scansAsked below.
        ScanSpeed = 1000;
        Ini.NbStart = 2;
        Ini.NbScan = 10;
        // Each read zeroes the 16-byte frame before `frame` runs, so a frame the test leaves alone
        // is empty; `calls` counts every read, including the one that stops a recording.
        env::setFrameReader([this](TPlate&, uint8_t* buf, int scans) {
            scansAsked << scans;
            std::memset(buf, 0, 16);
            if (frame) frame(calls, buf);
            ++calls;
        });
        HostWindow = handleOf(&host);
        // Only OV_WM_FOOTWAIT with wParam 1 is recorded; the tests expect lParam 1 while waiting
        // for the left foot and 2 for the right.
        setMessageHandler(&host, [this](uint32_t msg, WPARAM w, LPARAM l, LRESULT&) {
            if (msg == OV_WM_FOOTWAIT && w == 1) footWaits << qMakePair(w, l);
            return true;
        });
    }
    // Clears the reader so that no later read calls back into this destroyed fixture.
    void TearDown() override { env::setFrameReader(nullptr); }

    // A foot: two sensors loaded, (1,1) carrying a value that tells the frame apart.
    static void foot(uint8_t* buf, int tag)
    {
        // In the 16-byte frame, index 5 is row 1, column 1, where sensor(acq, p, 1, 1) reads the
        // tag back; index 6 is its right neighbour.
        buf[5] = static_cast<uint8_t>(tag);
        buf[6] = 90;
    }
};

} // namespace

TEST_F(AcqRead, StaticAveragesAndSingleFrameScansOnce)
{
    frame = [](int, uint8_t* b) { foot(b, 100); };
    acq.ID_Acq = 5;
    // A static read takes Ini.NbScan scans in one call, leaves a single 16-byte image, sets the
    // type and drops the previous ID to -1.
    acq.ReadPlatForm(plate, mkStatic, 0, 0, 1);
    EXPECT_TRUE(acq.Loaded);
    EXPECT_EQ(acq.ID_Acq, -1);
    EXPECT_EQ(acq.TypeAcq, mkStatic);
    EXPECT_EQ(acq.DimImage, 16);
    EXPECT_EQ(acq.Frames.size(), 16);
    EXPECT_EQ(scansAsked, QList<int>{10});
    EXPECT_EQ(sensor(acq, 0, 1, 1), 100);

    // A fenwa plate's frame is normalised to the target.
    plate.PlateType = 4;
    Ini.CalibrateMinVal = 200;
    scansAsked.clear();
    // Plate type 4 with Ini.CalibrateMinVal 200: a single read asks one scan and the foot's
    // largest value, 100, comes back as 200.
    acq.ReadPlatForm(plate, mkSingle, 0, 0, 1);
    EXPECT_TRUE(acq.Loaded);
    EXPECT_EQ(scansAsked, QList<int>{1});
    EXPECT_EQ(sensor(acq, 0, 1, 1), 200);
    EXPECT_EQ(acq.Plate().PlateType, 4);
}

TEST_F(AcqRead, DynamicWaitsForEachFootThenTrims)
{
    // Calls 0-2: nobody on the plate; 3 starts the left foot; 5, 6 empty; 7 starts the right
    // foot; 10 empty.
    frame = [](int n, uint8_t* b) {
        if ((n >= 3 && n <= 4) || (n >= 7 && n <= 9)) foot(b, 100 + n);
    };
    dialogs.expect(mrYes);
    dialogs.expect(mrYes);
    acq.ReadPlatForm(plate, mkDynamic, 8, 40, 8);
    ProcessMessages();
    ASSERT_TRUE(acq.Loaded);
    EXPECT_TRUE(IdleFlag);
    // Eleven reads: three empty while waiting, two for the left foot, two empty, three for the
    // right foot and the empty one that ends it.
    EXPECT_EQ(calls, 11);
    // Left: L = 2; right: R = 3; both halves keep 3 frames.
    ASSERT_EQ(acq.NbImages, 6);
    ASSERT_EQ(acq.Frames.size(), 8 * 16);
    // The left half is padded with an empty frame to the right foot's 3; the maximum images follow
    // at 6 and 7, and 1000 / 40 Hz gives 25 ms an image.
    const int expected[6] = {103, 104, 0, 107, 108, 109};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(sensor(acq, p, 1, 1), expected[p]) << p;
    EXPECT_EQ(sensor(acq, 6, 1, 1), 104);  // left maximum
    EXPECT_EQ(sensor(acq, 7, 1, 1), 109);  // right maximum
    EXPECT_EQ(acq.Frequence, 40);
    EXPECT_FLOAT_EQ(acq.MsPerImage, 25);
    EXPECT_EQ(dialogs.libraryBoxes,
              (QStringList{QStringLiteral("Attente pied gauche"), QStringLiteral("Attente pied droit")}));
    EXPECT_EQ(dialogs.confirmations(), 2);
    EXPECT_EQ(footWaits, (QList<QPair<intptr_t, intptr_t>>{{1, 1}, {1, 2}}));
}

TEST_F(AcqRead, NoRereadsTheFoot)
{
    frame = [](int n, uint8_t* b) { foot(b, 100 + n); };
    // Each foot is replayed into the drawing target before the question.
    QWidget target;
    target.resize(120, 120);
    DrawHandle = handleOf(&target);
    DrawRect = QRect(0, 0, 120, 120);
    // One answer for each confirmation: No for the first left foot, then Yes for the reread left
    // foot and for the right foot.
    dialogs.expect(mrNo);
    dialogs.expect(mrYes);
    dialogs.expect(mrYes);
    acq.ReadPlatForm(plate, mkDynamic, 4, 40, 4);
    ProcessMessages();
    ASSERT_TRUE(acq.Loaded);
    // Six reads: the refused left foot took calls 0 and 1, the reread left foot 2 and 3 and the
    // right foot 4 and 5, so only the reread frames are kept and a second left-foot wait is
    // posted.
    EXPECT_EQ(calls, 6);
    const int expected[4] = {102, 103, 104, 105};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(sensor(acq, p, 1, 1), expected[p]) << p;
    EXPECT_EQ(dialogs.confirmations(), 3);
    EXPECT_EQ(footWaits, (QList<QPair<intptr_t, intptr_t>>{{1, 1}, {1, 1}, {1, 2}}));
    EXPECT_EQ(acq.CurImage, 3);  // the last frame replayed
}

TEST_F(AcqRead, DynamicCancellation)
{
    // Each case raises IdleFlag at a different point of a dynamic read; every one must leave the
    // acquisition unloaded with IdleFlag set, and only the left-foot box shown.
    struct Case {
        const char* when;
        std::function<void(AcqRead&)> arm;
        int confirmations;
    };
    const Case cases[] = {
        {"trigger wait",
         [](AcqRead& t) {
             t.frame = [](int n, uint8_t*) {
                 if (n == 5) IdleFlag = true;  // OVCancel while nobody is on the plate
             };
         },
         0},
        {"frames",
         [](AcqRead& t) {
             t.frame = [](int n, uint8_t* b) {
                 foot(b, 100);
                 if (n == 2) IdleFlag = true;
             };
         },
         0},
        {"confirmation",
         [](AcqRead& t) {
             t.frame = [](int, uint8_t* b) { foot(b, 100); };
             t.dialogs.onConfirm = [] { IdleFlag = true; };
             // The Yes is still answered, but IdleFlag was raised while the question was open, so
             // the read ends before the right foot.
             t.dialogs.expect(mrYes);
         },
         1},
    };
    for (const auto& c : cases) {
        // Dialog records, answers, hooks and the read count are cleared so each case starts from
        // the same state.
        dialogs.reset();
        calls = 0;
        c.arm(*this);
        TAcqui a;
        a.ReadPlatForm(plate, mkDynamic, 8, 40, 8);
        EXPECT_FALSE(a.Loaded) << c.when;
        EXPECT_TRUE(IdleFlag) << c.when;
        EXPECT_EQ(dialogs.confirmations(), c.confirmations) << c.when;
        EXPECT_EQ(dialogs.libraryBoxes.size(), 1) << c.when;  // the right foot is never asked for
    }
}

TEST_F(AcqRead, DynamicNeedsScanSpeedAndCount)
{
    ScanSpeed = 0;
    // Without a scan speed, or with a count of 0, the read is refused before any frame is read or
    // any box shown.
    acq.ReadPlatForm(plate, mkDynamic, 8, 40, 8);
    EXPECT_FALSE(acq.Loaded);
    ScanSpeed = 100;
    acq.ReadPlatForm(plate, mkDynamic, 8, 40, 0);
    EXPECT_FALSE(acq.Loaded);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(dialogs.shown().isEmpty());
}

TEST_F(AcqRead, PostureAtFullSpeedThenResampled)
{
    // Each raw read carries a distinct tag, 31 + n % 200, so the resampled frames can be traced
    // back to the raw read they came from.
    frame = [](int n, uint8_t* b) { foot(b, 31 + n % 200); };
    acq.ReadPlatForm(plate, mkPosturo, 150, 50, 5);
    ASSERT_TRUE(acq.Loaded);
    EXPECT_TRUE(IdleFlag);
    EXPECT_EQ(acq.TypeAcq, mkPosturo);
    EXPECT_EQ(acq.NbImages, 5);
    ASSERT_EQ(acq.Frames.size(), 6 * 16);
    ASSERT_GE(calls, 7);  // at least the 7 frames expected (150 ms at 50 Hz)
    ASSERT_LE(calls, kPostureRawBuffer);
    // The raw reads are resampled to 5 frames with the same indices the static helper gives; frame
    // 5 is the maximum image and must equal the largest kept tag.
    const auto idx = TAcqui::PostureResampleIndices(calls, 5);
    uint8_t mx = 0;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(sensor(acq, k, 1, 1), 31 + idx[k] % 200) << k;
        mx = std::max(mx, sensor(acq, k, 1, 1));
    }
    EXPECT_EQ(sensor(acq, 5, 1, 1), mx);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Clic Ok to process ..."));
    EXPECT_EQ(dialogs.shown()[0].caption, QStringLiteral("Orvo99"));
}

TEST_F(AcqRead, PostureLimits)
{
    // More than 3500 frames expected: refused before anything is read.
    acq.ReadPlatForm(plate, mkPosturo, 36000, 100, 512);
    EXPECT_FALSE(acq.Loaded);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("The maximum of raw images is 3500 "));
    // 3500 exactly is accepted; Cancel at the question reads nothing.
    dialogs.reset();
    dialogs.expect(mrCancel);
    acq.ReadPlatForm(plate, mkPosturo, 35000, 100, 512);
    EXPECT_FALSE(acq.Loaded);
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Clic Ok to process ..."));
    EXPECT_EQ(calls, 0);

    // A plate slower than the frames asked for.
    dialogs.reset();
    frame = [](int, uint8_t*) { std::this_thread::sleep_for(std::chrono::milliseconds(5)); };
    // Each read takes 5 ms while 1000 Hz asks one frame a millisecond, so 100 ms yields far fewer
    // frames than expected; the first box is the start question, the second the refusal.
    acq.ReadPlatForm(plate, mkPosturo, 100, 1000, 50);
    EXPECT_FALSE(acq.Loaded);
    EXPECT_TRUE(IdleFlag);
    ASSERT_EQ(dialogs.shown().size(), 2);
    EXPECT_EQ(dialogs.shown()[1].text, QStringLiteral("Not enough pictures"));

    // Cancelled while recording.
    calls = 0;
    frame = [](int n, uint8_t*) {
        if (n == 10) IdleFlag = true;
    };
    acq.ReadPlatForm(plate, mkPosturo, 5000, 10, 50);
    EXPECT_FALSE(acq.Loaded);
    EXPECT_TRUE(IdleFlag);
    // Reading stops right after the read on which IdleFlag was raised: calls 0 to 10, eleven in
    // all.
    EXPECT_EQ(calls, 11);
}

TEST_F(AcqRead, ReadingErrorIsReportedAndReleasesTheIdleFlag)
{
    frame = [](int n, uint8_t*) {
        if (n == 2) throw std::runtime_error("plate gone");
    };
    // The reader throws on its third call; the failure is shown as a second library box, after the
    // left-foot wait, and IdleFlag is left set.
    acq.ReadPlatForm(plate, mkDynamic, 8, 40, 8);
    EXPECT_FALSE(acq.Loaded);
    EXPECT_TRUE(IdleFlag);
    ASSERT_EQ(dialogs.libraryBoxes.size(), 2);
    EXPECT_EQ(dialogs.libraryBoxes[1], QStringLiteral("TAcqui.ReadPlatForm : unknow error"));
}
