// Bad calls from a host: null pointers, sizes, identifiers, image numbers, sides, codes,
// rectangles and file names that no careful host passes, calls out of order and calls made
// from the host's handlers while the library waits. Each family answers its failure code,
// changes nothing it should not, and a normal call still works afterwards.
#include "ExportsFixture.h"
#include "exports/ExportState.h"

#include "core/Globals.h"
#include "draw/Output.h"
#include "hw/Config.h"

#include <orvo/common/IniFile.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace orvobox;
using namespace orvobox::test;

namespace {

// One call of a table: what it is, the call, the result it must give.
struct BadCall {
    std::string what;
    std::function<double()> call;
    double expected;
};

void expectAll(const std::vector<BadCall>& calls, const std::string& context)
{
    for (const BadCall& c : calls) EXPECT_EQ(c.call(), c.expected) << context << ": " << c.what;
}

// Frames of a 16 x 16 plate loaded away from every edge (so that every move is allowed).
Frames16 framesAwayFromEdges(int kind, int n)
{
    Frames16 f(kind, n);
    for (int k = 0; k < n; ++k) {
        const bool left = kind != 1 || k < n / 2;
        for (int r = 4; r < 11; ++r)
            for (int c = (left ? 3 : 9); c < (left ? 6 : 12); ++c) f.set(k, r, c, uint8_t(60 + 3 * k));
    }
    return f;
}

std::vector<uint32_t> colorTable()
{
    std::vector<uint32_t> c;
    for (int i = 0; i < 37; ++i) c.push_back(OVGetColor(i));
    return c;
}

// The frames of acquisition id as OVLoadData gives them.
QByteArray framesOf(int32_t id)
{
    QByteArray b(1 << 16, '\0');
    const int32_t r = OVLoadData(id, b.data(), int32_t(b.size()));
    EXPECT_GE(r, 0) << "OVLoadData " << id;
    b.truncate(OVSize(id) * (OVType(id) == 1 ? 2 * OVNbImg(id) : OVNbImg(id)));
    return b;
}

class RobustTest : public ExportsTest {
protected:
    QTemporaryDir out;

    QString outFile(const QString& name) const { return out.path() + QLatin1Char('/') + name; }

    // The calls of every family with an identifier that the database does not hold (and
    // that is not the current acquisition's), with the failure each must answer.
    std::vector<BadCall> callsOnMissingRow(int32_t id)
    {
        return {
            {"OVLoadData", [=] { return OVLoadData(id, nullptr, 0); }, -1},
            {"OVNbImg", [=] { return OVNbImg(id); }, -1},
            {"OVType", [=] { return OVType(id); }, -1},
            {"OVSize", [=] { return OVSize(id); }, -1},
            {"OVGetFreq", [=] { return OVGetFreq(id); }, 0},
            {"OVGetDuree", [=] { return OVGetDuree(id); }, -1},
            {"OVGetDelaiImage", [=] { return OVGetDelaiImage(id); }, -1},
            {"OVGetTime", [=] { return OVGetTime(id, 1); }, -1},
            {"OVSetTimeDyn", [=] { return OVSetTimeDyn(id, 1, 1, 10); }, 0},
            {"OVGetTimeDyn",
             [=] {
                 int32_t m[4];
                 return OVGetTimeDyn(id, 1, &m[0], &m[1], &m[2], &m[3]);
             },
             0},
            {"OVResult",
             [=] {
                 OVReal48 v[3];
                 return OVResult(id, 1, 0, v);
             },
             -1},
            {"OVResultDet",
             [=] {
                 OVReal48 a[3], b[3];
                 return OVResultDet(id, 1, 0, a, b);
             },
             -1},
            {"OVResultPost",
             [=] {
                 OVReal48 v[18];
                 return OVResultPost(id, v);
             },
             -1},
            {"OVDelete", [=] { return OVDelete(id); }, -1},
            {"OVGetVP", [=] { return OVGetVP(id); }, -1},
            {"OVExportGaitLineDyn", [=] { return OVExportGaitLineDyn(id); }, -1},
            {"OVDrawMulti", [=] { return OVDrawMulti(id, 1, 4); }, -1},
            {"OVSaveToFile",
             [=, this] { return OVSaveToFile(id, 1, 0, 1, 0, 0, 32, 32, outFile("m.bmp").toUtf8().constData()); }, 0},
            {"OVCopyToClipBoard", [=] { return OVCopyToClipBoard(id, 1, 0, 1, 0, 0, 32, 32); }, 0},
        };
    }
};

} // namespace

// Before OVInit and after OVExit nothing is current and no table is open: every export answers
// its failure code (or does nothing), and none of them reaches memory of a closed database.
TEST_F(RobustTest, CallsBeforeInitAndAfterExitFail)
{
    uint8_t buffer[512];
    std::memset(buffer, 0xAB, sizeof buffer);
    auto untouched = [&] {
        for (uint8_t b : buffer)
            if (b != 0xAB) return false;
        return true;
    };
    auto outOfSession = [&] {
        std::vector<BadCall> calls = callsOnMissingRow(5);
        std::vector<BadCall> more = {
            {"OVLoadData(-1) with a buffer", [&] { return OVLoadData(-1, buffer, sizeof buffer); }, -1},
            {"OVSaveModif", [] { return OVSaveModif(); }, -1},
            {"OVSetFilter", [] { return OVSetFilter(30, 15); }, -1},
            {"OVGetValue", [] { return OVGetValue(5, 1, 0, 1, 1); }, -1},
            {"OVMove", [] { return OVMove(0, 2); }, -1},
            {"OVRotateLeft", [] { return OVRotateLeft(0); }, -1},
            {"OVRotateRight", [] { return OVRotateRight(0); }, -1},
            {"OVCenter", [] { return OVCenter(0); }, 1},
            {"OVDraw", [] { return OVDraw(5, 1, 0, 1); }, -1},
            {"OVDraw of the identifier -1", [] { return OVDraw(-1, 1, 0, 1); }, -1},
            {"OVCreate", [] { return OVCreate(0, real48(70), nullptr); }, -5},
            {"OVExit", [] { return OVExit(); }, 1},
        };
        calls.insert(calls.end(), more.begin(), more.end());
        return calls;
    };

    ASSERT_TRUE(NotInitialised);
    ASSERT_EQ(OVInitDraw(-1, 0, 0, 0, 0), 1);
    EXPECT_EQ(OVDraw(5, 1, 0, 1), -2);
    EXPECT_EQ(OVCreate(0, real48(70), nullptr), -2);
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);
    expectAll(outOfSession(), "before OVInit");
    double x = 7, y = 7;
    EXPECT_EQ(OVReadPodoCG(&x, &y), -1);  // no plate selected yet
    uint16_t vp = 3;
    EXPECT_EQ(OVCreate(0, real48(70), &vp), -5);
    EXPECT_EQ(vp, 3);
    EXPECT_TRUE(untouched());

    start(QStringLiteral("FENWA"));
    const int32_t id = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    ASSERT_EQ(OVLoadData(id, buffer, sizeof buffer), 1);
    ASSERT_EQ(OVExit(), 1);

    // The acquisition that was current belongs to a closed database now.
    std::memset(buffer, 0xAB, sizeof buffer);
    expectAll(outOfSession(), "after OVExit");
    EXPECT_EQ(OVLoadData(id, buffer, sizeof buffer), -1);
    EXPECT_TRUE(untouched());

    // The library starts again and works.
    env = std::make_unique<TestEnv>();
    start(QStringLiteral("FENWA"));
    const int32_t again = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    EXPECT_EQ(OVLoadData(again, buffer, sizeof buffer), 1);
    EXPECT_EQ(OVDraw(again, 1, 0, 1), 1);
}

// Database names that do not lead to Data.DB leave the library uninitialised; starting twice is
// refused; stopping twice is harmless.
TEST_F(RobustTest, InitArgumentsAndRepeatedCalls)
{
    mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
    env->writeIni(QStringLiteral("[PLATE]\r\nNAME=FENWA\r\n[STATIC]\r\nNBSCAN=1\r\n"));
    const QByteArray missingFolder = (env->appDir() + QStringLiteral("no/such/folder")).toUtf8();
    const std::vector<std::pair<std::string, const char*>> names = {
        {"null", nullptr}, {"empty", ""}, {"unknown alias", "NO_SUCH_ALIAS"}, {"missing folder", missingFolder.constData()}};
    for (const auto& [what, name] : names) {
        EXPECT_EQ(OVInit(0, 0, name, 2047), -4) << what;
        EXPECT_TRUE(NotInitialised) << what;
    }
    const int32_t h = OVInit(0, 0, env->aliasUtf8().constData(), 2047);
    ASSERT_GT(h, 0);
    EXPECT_EQ(OVInit(0, 0, env->aliasUtf8().constData(), 2047), -2);
    EXPECT_EQ(OVInit(0, 0, nullptr, -1), -2);
    EXPECT_EQ(OVExit(), 1);
    EXPECT_EQ(OVExit(), 1);
    EXPECT_GT(OVInit(0, 0, env->aliasUtf8().constData(), 0), 0);
    EXPECT_EQ(OVGetVersionInt(), 211);
}

// OVInit's scan-speed measure runs the host's handlers: a second start from there is refused,
// and so are a stop that would take the main form away under the first and the exports that
// would use the half-started library.
TEST_F(RobustTest, InitCannotBeReenteredOrStoppedWhileItRuns)
{
    mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
    env->writeIni(QStringLiteral("[PLATE]\r\nNAME=FENWA\r\n[STATIC]\r\nNBSCAN=1\r\n"));
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);
    std::vector<int32_t> during;
    when([] { return InitRunning; }, [&] {
        during = {OVInit(0, 0, env->aliasUtf8().constData(), 2047), OVExit(), OVCreate(0, real48(70), nullptr),
                  OVLoadData(1, nullptr, 0), OVDraw(1, 1, 0, 1)};
    });
    const int32_t h = OVInit(0, 0, env->aliasUtf8().constData(), 2047);
    EXPECT_EQ(during, (std::vector<int32_t>{-2, -1, -3, -3, -3}));
    ASSERT_GT(h, 0);
    EXPECT_FALSE(NotInitialised);
    // Fully started: the tables answer.
    const int32_t id = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    EXPECT_EQ(OVNbImg(id), 1);
    EXPECT_EQ(OVDraw(id, 1, 0, 1), 1);
    EXPECT_EQ(OVExit(), 1);
}

// Identifiers the database does not hold, negative and extreme ones included: every export
// answers its failure, nothing is written, and the current acquisition stays current.
TEST_F(RobustTest, MissingIdentifiersAreRefused)
{
    start(QStringLiteral("FENWA"));
    const int32_t id = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    const QByteArray before = framesOf(id);
    const int rows = rowCount();
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [](QDialog*) { return int(QDialog::Rejected); });
    for (int32_t bad : {0, -2, 999999, INT_MAX, INT_MIN}) {
        expectAll(callsOnMissingRow(bad), "identifier " + std::to_string(bad));
        EXPECT_EQ(OVGetValue(bad, 1, 0, 5, 5), -1.0f) << bad;
        // A failed load leaves the current acquisition as it was.
        EXPECT_EQ(OVLoadData(id, nullptr, 0), 0) << bad;
    }
    // -1 is no row either (it is the identifier of an acquisition not stored).
    EXPECT_EQ(OVDelete(-1), -1);
    EXPECT_EQ(OVGetVP(-1), -1);
    EXPECT_EQ(OVType(-1), -1);
    EXPECT_EQ(rowCount(), rows);
    EXPECT_EQ(framesOf(id), before);
    OVReal48 v[3];
    EXPECT_EQ(OVResult(id, 1, 0, v), 1);
    EXPECT_GT(fromReal48(v[0]), 0);
}

// Null output pointers are skipped: the call still does its work and gives its result.
TEST_F(RobustTest, NullOutputsAreSkipped)
{
    start(QStringLiteral("FENWA"));
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    const int32_t po = insertRow(2, 20, 50, framesAwayFromEdges(2, 20).withMax());
    ASSERT_EQ(OVSetTimeDyn(dy, 1, 2, 120), 1);
    const std::vector<BadCall> calls = {
        {"OVLoadData", [&] { return OVLoadData(dy, nullptr, 100000); }, 0},
        {"OVResult", [&] { return OVResult(dy, 1, 0, nullptr); }, 1},
        {"OVResultDet", [&] { return OVResultDet(dy, 1, 0, nullptr, nullptr); }, 1},
        {"OVGetTimeDyn", [&] { return OVGetTimeDyn(dy, 1, nullptr, nullptr, nullptr, nullptr); }, 1},
        {"OVResultPost", [&] { return OVResultPost(po, nullptr); }, 1},
        {"OVReadPodoCG", [] { return OVReadPodoCG(nullptr, nullptr); }, 1},
        {"OVGetVersion", [] { return OVGetVersion(nullptr, 100); }, 5},
        {"OVGetPressureFormat", [] { return OVGetPressureFormat(nullptr, 100); }, 5},
        {"OVGetSurfFormat", [] { return OVGetSurfFormat(nullptr, 100); }, 5},
        {"OVGetPathFieldFormat", [] { return OVGetPathFieldFormat(nullptr, 100); }, 5},
        {"OVGetPositionFormat", [] { return OVGetPositionFormat(nullptr, 100); }, 5},
    };
    expectAll(calls, "null outputs");
    OVIsoGetPc(nullptr, nullptr, nullptr);
    int32_t pc2 = -1;
    OVIsoGetPc(nullptr, &pc2, nullptr);
    EXPECT_EQ(pc2, 50);
    int32_t m2 = 0;
    EXPECT_EQ(OVGetTimeDyn(dy, 1, nullptr, &m2, nullptr, nullptr), 1);
    EXPECT_EQ(m2, 120);

    // OVCreate without a VP variable: the search is done and the row stored all the same.
    when(liveRunning, [] { OVValidate(); });
    const int32_t created = OVCreate(3, real48(70), nullptr);
    EXPECT_GT(created, 0);
    EXPECT_EQ(OVType(created), 0);
}

// Texts given back stop within the caller's size, zero-terminated, cut on a character
// boundary; a size of 0 or below leaves the buffer alone. The result is always the full length.
TEST_F(RobustTest, TextOutputsStayWithinTheGivenSize)
{
    start(QStringLiteral("FENWA"));
    using TextExport = int32_t (*)(char*, int32_t);
    const std::vector<std::pair<std::string, TextExport>> exports = {{"OVGetVersion", OVGetVersion},
                                                                     {"OVGetPressureFormat", OVGetPressureFormat},
                                                                     {"OVGetSurfFormat", OVGetSurfFormat},
                                                                     {"OVGetPathFieldFormat", OVGetPathFieldFormat},
                                                                     {"OVGetPositionFormat", OVGetPositionFormat}};
    for (const auto& [name, fn] : exports) {
        char full[64];
        const int32_t len = fn(full, sizeof full);
        ASSERT_GT(len, 0) << name;
        ASSERT_EQ(int32_t(std::strlen(full)), len) << name;
        for (int32_t size : {INT_MIN, -100, -1, 0, 1, 2, len - 1, len, len + 1, 64}) {
            char buf[80];
            std::memset(buf, 'X', sizeof buf);
            EXPECT_EQ(fn(buf, size), len) << name << " size " << size;
            const int32_t kept = size > 0 ? std::min<int32_t>(size, 64) : 0;
            for (int32_t i = kept; i < int32_t(sizeof buf); ++i)
                ASSERT_EQ(buf[i], 'X') << name << " size " << size << " wrote byte " << i;
            if (size > 0) {
                const size_t n = strnlen(buf, size_t(size));
                ASSERT_LT(n, size_t(size)) << name << " size " << size << ": not terminated";
                EXPECT_EQ(std::string(buf, n), std::string(full, n)) << name << " size " << size;
                EXPECT_EQ(int32_t(n), std::min(len, size - 1)) << name << " size " << size;
            }
        }
    }
}

// The frame buffer of OVLoadData: too small, zero or negative sizes copy nothing; the exact
// size copies the frames and not a byte more. The current acquisition without data (after
// its row was deleted) gives nothing either.
TEST_F(RobustTest, FrameBufferSizesAreChecked)
{
    start(QStringLiteral("FENWA"));
    const int32_t id = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    const int32_t need = 8 * 256;
    QByteArray buf(need + 16, char(0xAB));
    auto untouched = [&](int from) {
        for (int i = from; i < buf.size(); ++i)
            if (uint8_t(buf[i]) != 0xAB) return false;
        return true;
    };
    for (int32_t size : {INT_MIN, -1, 0, 1, need - 1}) {
        EXPECT_EQ(OVLoadData(id, buf.data(), size), -1) << size;
        EXPECT_TRUE(untouched(0)) << size;
    }
    EXPECT_EQ(OVLoadData(id, buf.data(), need), 0);  // loaded by the calls above
    EXPECT_TRUE(untouched(need));
    EXPECT_EQ(buf.left(need), framesAwayFromEdges(1, 8).bytes);

    // Deleted: the current acquisition no longer holds data.
    ASSERT_EQ(OVDelete(id), 1);
    buf.fill(char(0xAB));
    EXPECT_EQ(OVLoadData(-1, buf.data(), int32_t(buf.size())), -1);
    EXPECT_TRUE(untouched(0));

    const int32_t other = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    EXPECT_EQ(OVLoadData(other, buf.data(), 256), 1);
}

// Image numbers outside the acquisition: -5 (or false) from every export that takes one, and
// a bad mosaic range -5, without any change to the stored frames.
TEST_F(RobustTest, ImageNumbersOutsideTheAcquisition)
{
    start(QStringLiteral("FENWA"));
    const int32_t st = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    const QString file = outFile("image.bmp");
    for (int32_t id : {st, dy}) {
        const uint16_t past = id == st ? 2 : 8 + 3;
        for (uint16_t image : {uint16_t(0), past, uint16_t(1000), uint16_t(65535)}) {
            const std::vector<BadCall> calls = {
                {"OVResult",
                 [&] {
                     OVReal48 v[3];
                     return OVResult(id, image, 0, v);
                 },
                 -5},
                {"OVResultDet",
                 [&] {
                     OVReal48 a[3], b[3];
                     return OVResultDet(id, image, 0, a, b);
                 },
                 -5},
                {"OVGetValue", [&] { return OVGetValue(id, image, 0, 5, 5); }, -5},
                {"OVDraw", [&] { return OVDraw(id, image, 0, 1); }, -5},
                {"OVSaveToFile", [&] { return OVSaveToFile(id, image, 0, 1, 0, 0, 32, 32, file.toUtf8().constData()); }, 0},
                {"OVCopyToClipBoard", [&] { return OVCopyToClipBoard(id, image, 0, 1, 0, 0, 32, 32); }, 0},
            };
            expectAll(calls, "acquisition " + std::to_string(id) + " image " + std::to_string(image));
        }
    }
    EXPECT_FALSE(QFileInfo::exists(file));
    for (auto [first, last] : std::vector<std::pair<uint16_t, uint16_t>>{{0, 4}, {4, 4}, {5, 2}, {1, 9}, {1, 65535}, {65535, 65535}})
        EXPECT_EQ(OVDrawMulti(dy, first, last), -5) << first << ".." << last;
    EXPECT_EQ(OVDrawMulti(dy, 1, 8), 1);
    EXPECT_EQ(OVDraw(dy, 3, 2, 1), 1);
    EXPECT_EQ(OVSaveToFile(dy, 3, 2, 1, 0, 0, 32, 32, file.toUtf8().constData()), 1);
}

// Sides and directions outside their range: the edits refuse them (they would edit the first
// image alone, which OVSaveModif would store); the readers take them as documented.
TEST_F(RobustTest, SidesAndDirectionsOutsideTheirRange)
{
    start(QStringLiteral("FENWA"));
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    const QByteArray before = framesOf(dy);
    for (uint8_t side : {uint8_t(3), uint8_t(7), uint8_t(255)}) {
        const std::vector<BadCall> edits = {
            {"OVMove", [&] { return OVMove(side, 2); }, -1},
            {"OVRotateLeft", [&] { return OVRotateLeft(side); }, -1},
            {"OVRotateRight", [&] { return OVRotateRight(side); }, -1},
            {"OVCenter", [&] { return OVCenter(side); }, -1},
        };
        expectAll(edits, "side " + std::to_string(side));
    }
    for (uint8_t direction : {uint8_t(4), uint8_t(255)}) EXPECT_EQ(OVMove(0, direction), -1) << int(direction);
    EXPECT_EQ(OVSaveModif(), 1);
    EXPECT_EQ(framesOf(dy), before);

    // Readers: a side other than 1 and 2 reads as side 0 (OVResult) or as side 2 (OVResultDet).
    OVReal48 a[3], b[3], c[3], d[3];
    ASSERT_EQ(OVResult(dy, 2, 0, a), 1);
    ASSERT_EQ(OVResult(dy, 2, 200, b), 1);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(OVResultDet(dy, 2, 200, c, d), 1);
    EXPECT_EQ(OVDraw(dy, 2, 255, 1), 1);

    // The edits themselves still work.
    EXPECT_EQ(OVMove(1, 2), 1);
    EXPECT_EQ(OVCenter(1), 1);
    EXPECT_EQ(OVSaveModif(), 1);
}

// Codes outside their range: views, display options, colour indices, iso levels, time-mark
// indices, dialog codes and languages. Nothing changes; a valid code works afterwards.
TEST_F(RobustTest, CodesOutsideTheirRange)
{
    start(QStringLiteral("FENWA"));
    const int32_t st = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());

    for (uint8_t view : {uint8_t(5), uint8_t(255)}) EXPECT_EQ(OVDraw(st, 1, 0, view), -1) << int(view);
    EXPECT_EQ(OVSaveToFile(st, 1, 0, 9, 0, 0, 32, 32, outFile("v.bmp").toUtf8().constData()), 0);
    EXPECT_EQ(OVDraw(st, 1, 0, 4), 1);

    const TDisplayOptions options = Display;
    for (uint8_t code : {uint8_t(0), uint8_t(26), uint8_t(255)}) EXPECT_EQ(OVConfig(code, 1), -1) << int(code);
    EXPECT_EQ(std::memcmp(&options, &Display, sizeof options), 0);
    EXPECT_EQ(OVConfig(3, 1), 1);
    EXPECT_TRUE(Display.Squares);

    const std::vector<uint32_t> colors = colorTable();
    for (int32_t index : {-1, 37, 255, 256, INT_MAX, INT_MIN}) {
        OVSetColor(index, 0x123456);
        EXPECT_EQ(OVGetColor(index), 0u) << index;
    }
    EXPECT_EQ(colorTable(), colors);
    OVSetColor(36, 0x123456);
    EXPECT_EQ(OVGetColor(36), 0x123456u);
    OVInitColors();

    int32_t pc[3];
    OVIsoGetPc(&pc[0], &pc[1], &pc[2]);
    for (auto [a, b, c] : std::vector<std::tuple<int32_t, int32_t, int32_t>>{{-1, 50, 30}, {75, 256, 30}, {75, 50, INT_MIN}}) {
        OVIsoSetPc(a, b, c);
        int32_t now[3];
        OVIsoGetPc(&now[0], &now[1], &now[2]);
        EXPECT_EQ(std::vector<int32_t>(now, now + 3), std::vector<int32_t>(pc, pc + 3)) << a << " " << b << " " << c;
    }
    OVIsoSetPc(80, 60, 40);
    OVIsoGetPc(&pc[0], &pc[1], &pc[2]);
    EXPECT_EQ(std::vector<int32_t>(pc, pc + 3), (std::vector<int32_t>{80, 60, 40}));

    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    for (int32_t index : {0, 5, -1, INT_MAX, INT_MIN}) EXPECT_EQ(OVSetTimeDyn(dy, 1, index, 77), -1) << index;
    int32_t m[4];
    ASSERT_EQ(OVGetTimeDyn(dy, 1, &m[0], &m[1], &m[2], &m[3]), 1);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(OVSetTimeDyn(dy, 1, 4, 77), 1);

    for (int32_t code : {0, -1, 99, INT_MIN, INT_MAX}) OVShowDlgbox(code, 5);
    for (int32_t language : {-1, 1000, INT_MIN, INT_MAX}) EXPECT_EQ(OVTranslate(language), 1) << language;
    EXPECT_EQ(OVTranslate(0), 1);
    char format[16];
    EXPECT_EQ(OVGetPressureFormat(format, sizeof format), 5);
    EXPECT_STREQ(format, "%5.0f");
}

// Time marks of an acquisition that has no row (a frame just read) cannot be stored: the call
// says so instead of answering "stored".
TEST_F(RobustTest, TimeMarksNeedARow)
{
    start(QStringLiteral("FENWA"));
    double x = 0, y = 0;
    ASSERT_EQ(OVReadPodoCG(&x, &y), 1);
    ASSERT_EQ(CurrentAcq->ID_Acq, -1);
    EXPECT_EQ(OVSetTimeDyn(-1, 1, 1, 50), 0);
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    EXPECT_EQ(OVSetTimeDyn(dy, 2, 3, 50), 1);
    int32_t m[4];
    ASSERT_EQ(OVGetTimeDyn(dy, 2, &m[0], &m[1], &m[2], &m[3]), 1);
    EXPECT_EQ(m[2], 50);
}

// Rectangles: inverted, empty or beyond the picture limits (a million pixels a side, the whole
// 32-bit range). Nothing huge is allocated; files are not written; the target is not kept.
TEST_F(RobustTest, RectanglesBeyondThePictureLimits)
{
    start(QStringLiteral("FENWA"));
    const int32_t st = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());

    // The drawing target.
    EXPECT_EQ(OVInitDraw(handle(), 0, 0, 65535, 65535), -1);
    EXPECT_EQ(OVDraw(st, 1, 0, 1), -2);
    EXPECT_EQ(OVGetValue(st, 1, 0, 5, 5), -1.0f);
    EXPECT_EQ(OVDrawMulti(dy, 1, 4), -2);
    EXPECT_EQ(OVInitDraw(handle(), 0, 0, 20000, 10), -1);
    EXPECT_EQ(OVInitDraw(handle(), 100, 100, 0, 0), 1);  // inverted: draws nothing
    EXPECT_EQ(OVDraw(st, 1, 0, 1), 1);
    EXPECT_EQ(OVDrawMulti(dy, 1, 4), 1);
    EXPECT_EQ(OVGetValue(st, 1, 0, 5, 5), -1.0f);
    EXPECT_EQ(OVInitDraw(handle(), 0, 0, 0, 0), 1);
    EXPECT_EQ(OVDraw(st, 1, 0, 1), 1);
    EXPECT_EQ(OVInitDraw(handle(), 0, 0, 160, 160), 1);
    EXPECT_EQ(OVDraw(st, 1, 0, 1), 1);
    EXPECT_GE(OVGetValue(st, 1, 0, 50, 60), 0.0f);

    // Pictures to a file or the clipboard.
    struct Rect {
        int32_t l, t, r, b;
    };
    const std::vector<Rect> bad = {{0, 0, 1000000, 1000000}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                   {INT_MAX - 10, 0, INT_MAX, 10}, {0, 0, 0, 0},
                                   {10, 10, 5, 5},          {0, 0, -5, 10},
                                   {0, 0, 16385, 10},       {0, 0, 10000, 10000}};
    const QString file = outFile("rect.bmp");
    for (const Rect& r : bad) {
        const std::string what = std::to_string(r.l) + "," + std::to_string(r.t) + "," + std::to_string(r.r) + "," +
                                 std::to_string(r.b);
        EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, r.l, r.t, r.r, r.b, file.toUtf8().constData()), 0) << what;
        EXPECT_EQ(OVCopyToClipBoard(st, 1, 0, 1, r.l, r.t, r.r, r.b), 0) << what;
        EXPECT_FALSE(QFileInfo::exists(file)) << what;
    }
    EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, -20, -10, 44, 54, file.toUtf8().constData()), 1);
    EXPECT_EQ(QImage(file).size(), QSize(64, 64));

    // The mosaic picture.
    const QString mosaic = outFile("mosaic.bmp");
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 4, 65535, 65535, mosaic.toUtf8().constData()), -6);
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 4, 65535, 10, mosaic.toUtf8().constData()), -6);
    EXPECT_FALSE(QFileInfo::exists(mosaic));
    EXPECT_EQ(DrawRect, QRect(0, 0, 160, 160));  // the target in force before the call
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 4, 0, 0, mosaic.toUtf8().constData()), 1);
    EXPECT_EQ(OVDrawMultiSave(dy, 1, 4, 120, 160, mosaic.toUtf8().constData()), 1);
    EXPECT_EQ(QImage(mosaic).size(), QSize(160, 120));
    EXPECT_EQ(OVDraw(st, 1, 0, 1), 1);
}

// The colour legend with rectangles beyond the limits draws nothing and writes no file; label
// steps of any value are harmless; a normal legend is drawn afterwards.
TEST_F(RobustTest, LegendRectanglesBeyondThePictureLimits)
{
    start(QStringLiteral("FENWA"));
    struct Rect {
        int32_t l, t, r, b;
    };
    const std::vector<Rect> bad = {{0, 0, 1000000, 1000000}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                                   {INT_MAX, INT_MAX, INT_MIN, INT_MIN}, {0, 0, 20000, 20},
                                   {INT_MAX - 5, 0, INT_MAX, 10}};
    const QString file = outFile("legend.bmp");
    for (const Rect& r : bad) {
        OVColorSample(handle(), r.l, r.t, r.r, r.b, 2, 0);
        OVColorSampleDC(12345, r.l, r.t, r.r, r.b, 2, 1);
        OVColorSampleToFile(r.l, r.t, r.r, r.b, 2, 1, file.toUtf8().constData());
        EXPECT_FALSE(QFileInfo::exists(file)) << r.l << "," << r.t << "," << r.r << "," << r.b;
    }
    // A bitmap of a sane size with a legend far outside it, or a legend whose height is huge.
    OVColorSampleToFile(-2000000000, 0, 100, 20, 2, 1, file.toUtf8().constData());
    OVColorSampleToFile(0, -1000000, 100, 20, 2, 1, file.toUtf8().constData());
    EXPECT_FALSE(QFileInfo::exists(file));
    // Files that cannot be written.
    OVColorSampleToFile(0, 0, 100, 20, 2, 1, "");
    OVColorSampleToFile(0, 0, 100, 20, 2, 1, outFile("missing/dir/legend.bmp").toUtf8().constData());
    for (int32_t step : {-1, 0, 65536, INT_MIN, INT_MAX}) OVColorSample(handle(), 10, 20, 210, 40, step, 0);
    OVColorSample(-1, 10, 20, 210, 40, 2, 0);

    OVColorSampleToFile(0, 0, 100, 20, 2, 1, file.toUtf8().constData());
    EXPECT_EQ(QImage(file).size(), QSize(100, 20));
    OVColorSample(handle(), 10, 20, 210, 40, 2, 0);
    EXPECT_FALSE(draw::windowSurfaceImage(handle()).isNull());
}

// File names that are empty, null, a folder, or in a folder that does not exist: no picture,
// the failure code, and the folder is left alone.
TEST_F(RobustTest, FileNamesThatCannotBeWritten)
{
    start(QStringLiteral("FENWA"));
    const int32_t st = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    ASSERT_TRUE(QDir().mkpath(outFile("folder")));
    const QByteArray folder = outFile("folder").toUtf8();
    const QByteArray missing = outFile("missing/dir/x.bmp").toUtf8();
    for (const char* name : {static_cast<const char*>(nullptr), "", folder.constData(), missing.constData()}) {
        const std::string what = name ? name : "null";
        EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, 0, 0, 32, 32, name), 0) << what;
        if (name) {
            EXPECT_EQ(OVDrawMultiSave(dy, 1, 4, 60, 60, name), -6) << what;
        }
    }
    EXPECT_TRUE(QFileInfo(outFile("folder")).isDir());
    EXPECT_FALSE(QFileInfo::exists(outFile("missing")));
    EXPECT_EQ(OVSaveToFile(st, 1, 0, 1, 0, 0, 32, 32, outFile("ok.bmp").toUtf8().constData()), 1);
}

// Settings: before the settings file was ever read, OVSaveIni writes nothing (it would put the
// defaults over the user's own); once read, it writes.
TEST_F(RobustTest, SaveIniBeforeTheSettingsWereRead)
{
    mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
    env->writeIni(QStringLiteral("[PLATE]\r\nNAME=FENWA\r\n[Main]\r\nLastUser=7\r\n[Config]\r\nUnitPressure=1\r\n"));
    const bool wasRead = IniFileRead;
    IniFileRead = false;
    struct Restore {
        bool v;
        ~Restore() { IniFileRead = v || IniFileRead; }
    } restore{wasRead};
    OVSaveIni();
    orvo::common::IniFile ini(env->appDir() + QStringLiteral("ORVOBOX.INI"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("LastUser"), 0), 7);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Config"), QStringLiteral("UnitPressure"), 0), 1);

    const int32_t h = OVInit(0, 0, env->aliasUtf8().constData(), 2047);
    ASSERT_GT(h, 0);
    EXPECT_EQ(OVGetLastUser(), 7);
    EXPECT_EQ(OVSetLastUser(12), 12);
    OVSaveIni();
    EXPECT_EQ(orvo::common::IniFile(env->appDir() + QStringLiteral("ORVOBOX.INI"))
                  .ReadInteger(QStringLiteral("Main"), QStringLiteral("LastUser"), 0),
              12);
}

// The gait-line file dialog runs the host's handlers: while it is open the library cannot be
// stopped, cannot record and does not open the dialog again, while the host draws and reads its
// acquisitions as usual (its pages repaint behind the dialog); the file holds the lines of the
// acquisition asked for, whatever the host loaded meanwhile.
TEST_F(RobustTest, HostCallsDuringTheGaitLineDialog)
{
    start(QStringLiteral("FENWA"));
    const int32_t dy = insertRow(1, 8, 50, framesAwayFromEdges(1, 8).withMax());
    const int32_t st = insertRow(0, 1, 0, framesAwayFromEdges(0, 1).withMax());
    const QString path = outFile("gait.txt");
    std::vector<double> during;
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        during = {double(OVExit()),           double(OVCreate(0, real48(70), nullptr)),
                  double(OVExportGaitLineDyn(dy)), double(OVLoadData(st, nullptr, 0)),
                  double(OVDraw(st, 1, 0, 1)),   double(OVDraw(dy, 1, 1, 1))};
        static_cast<QFileDialog*>(d)->selectFile(path);
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(OVExportGaitLineDyn(dy), 1);
    EXPECT_EQ(during, (std::vector<double>{-1, -3, -3, 1, 1, 1}));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    EXPECT_TRUE(lines.value(0).startsWith("Duration (ms):;"));
    EXPECT_EQ(lines.size(), 3 + 4 + 1);  // header, one line per instant, the final line end
    // Everything works again once the dialog is closed.
    EXPECT_EQ(OVLoadData(st, nullptr, 0), 1);
    EXPECT_EQ(OVDraw(st, 1, 0, 1), 1);
    EXPECT_EQ(OVExit(), 1);
}
