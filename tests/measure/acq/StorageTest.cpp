// Acquisitions stored in Data.DB and read back.
#include "AcqFixture.h"
#include "acq/BlobCodec.h"

#include <dbe/Table.h>
#include <orvo/common/Schema.h>

#include <QTemporaryDir>
#include <zlib.h>

#include <gtest/gtest.h>

using namespace acqtest;

namespace {

QByteArray plainCompress2(const QByteArray& raw)
{
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    QByteArray out(static_cast<qsizetype>(n), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.constData()),
                        static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.truncate(static_cast<qsizetype>(n));
    return out;
}

QByteArray plainInflate(const QByteArray& z, size_t size)
{
    QByteArray out(static_cast<qsizetype>(size), '\0');
    uLongf n = static_cast<uLongf>(size);
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.constData()),
                         static_cast<uLong>(z.size())),
              Z_OK);
    out.truncate(static_cast<qsizetype>(n));
    return out;
}

// zlib's streaming inflate read to the end of the stream, keeping at most cap bytes: a stream
// is sound only when zlib reaches its end and its check matches. Corrupt is an empty result with
// ok false.
struct ZlibAnswer {
    bool ok = false;
    QByteArray out;
};
ZlibAnswer zlibChecked(const QByteArray& z, size_t cap)
{
    ZlibAnswer a;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return a;
    QByteArray buf(1 << 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.constData()));
    zs.avail_in = static_cast<uInt>(z.size());
    QByteArray all;
    int rc = Z_OK;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buf.data());
        zs.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        all += buf.left(buf.size() - static_cast<qsizetype>(zs.avail_out));
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    inflateEnd(&zs);
    if (rc == Z_STREAM_END) {
        a.ok = true;
        a.out = all.left(static_cast<qsizetype>(cap));
    }
    return a;
}

struct AcqStorage : ::testing::Test {
    GlobalsGuard guard;
    QTemporaryDir dir;
    dbe::Table data;
    dbe::Table plates;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        data.setDatabaseName(dir.path());
        data.setTableName(QStringLiteral("Data.DB"));
        data.CreateTable(orvo::common::dataTableSpec());
        data.setIndexFieldNames(QStringLiteral("ID_Acq"));
        data.Open();
        plates.setDatabaseName(dir.path());
        plates.setTableName(QStringLiteral("Plates.db"));
        plates.CreateTable(orvo::common::platesTableSpec());
        plates.Open();
        addPlate(1, "P48", 48, 48);
        addPlate(2, "P6x4", 6, 4);
    }

    void addPlate(int id, const char* name, int cols, int rows)
    {
        plates.Append();
        plates.Fields(0)->setAsInteger(id);
        plates.Fields(1)->setAsString(QString::fromLatin1(name));
        plates.Fields(2)->setAsInteger(255);
        plates.Fields(3)->setAsInteger(cols);
        plates.Fields(4)->setAsInteger(rows);
        plates.Fields(5)->setAsFloat(10);
        plates.Fields(6)->setAsFloat(10);
        plates.Post();
    }

    // An acquisition of the 48 x 48 plate with a moving footprint in every frame.
    static void fill(TAcqui& a, int kind, int nb)
    {
        describePlate(a, 48, 48);
        makeFrames(a, kind, nb);
        a.Poids = 72.5;
        a.Frequence = 100;
        a.VP = 140;
        for (int p = 0; p < nb; ++p)
            for (int r = 10; r < 30; ++r)
                for (int c = 5 + p % 7; c < 20 + p % 7; ++c) setSensor(a, p, r, c, static_cast<uint8_t>(40 + (r * c + p) % 200));
        a.BuildMaxImages();
    }

    dbe::Field* f(const char* name) { return data.FieldByName(QString::fromLatin1(name)); }

    bool gotoRow(int id) { return data.FindKey({id}); }

    int addRow(int kind, int nb, int dim, int idPla, const QByteArray& blob, int zipped)
    {
        data.Append();
        f("TypeAcq")->setAsInteger(kind);
        f("NbImages")->setAsInteger(nb);
        f("DimImage")->setAsInteger(dim);
        f("ID_Pla")->setAsInteger(idPla);
        f("Poids")->setAsFloat(60);
        f("Frequence")->setAsInteger(50);
        f("Data")->setBytes(blob);
        f("ZIPPED")->setAsInteger(zipped);
        f("VP")->setAsInteger(0);
        for (const char* m : {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8"}) f(m)->setAsInteger(-1);
        data.Post();
        return f("ID_Acq")->AsInteger();
    }
};

} // namespace

TEST_F(AcqStorage, SizeDecidesRawOrZipped)
{
    struct Case {
        int kind, nb;
        bool zipped;
        int rawSize;
    };
    const Case cases[] = {
        {mkStatic, 1, false, 2304},
        {mkPosturo, 86, false, 87 * 2304},  // 198144 bytes of frames: below the threshold
        {mkPosturo, 87, true, 88 * 2304},   // 200448 bytes
        {mkDynamic, 40, false, 42 * 2304},  // 96768 bytes
    };
    for (const auto& c : cases) {
        TAcqui a;
        fill(a, c.kind, c.nb);
        const int32_t id = a.InsertRecord(data);
        EXPECT_GT(id, 0);
        EXPECT_EQ(a.ID_Acq, id);
        ASSERT_TRUE(gotoRow(id));
        EXPECT_EQ(f("ZIPPED")->AsInteger(), c.zipped ? 1 : 0) << c.nb;
        EXPECT_EQ(f("TypeAcq")->AsInteger(), c.kind);
        EXPECT_EQ(f("NbImages")->AsInteger(), c.nb);
        EXPECT_EQ(f("DimImage")->AsInteger(), 2304);
        EXPECT_EQ(f("ID_Pla")->AsInteger(), 1);
        EXPECT_EQ(f("Frequence")->AsInteger(), 100);
        EXPECT_EQ(f("VP")->AsInteger(), 140);
        EXPECT_DOUBLE_EQ(f("Poids")->AsFloat(), 72.5);
        for (const char* m : {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8"}) EXPECT_EQ(f(m)->AsInteger(), -1);
        const QByteArray blob = f("Data")->AsBytes();
        if (c.zipped) {
            EXPECT_EQ(blob, plainCompress2(a.Frames));  // the plain zlib stream at the default level
            EXPECT_EQ(plainInflate(blob, c.rawSize), a.Frames);
        } else {
            EXPECT_EQ(blob.size(), c.rawSize);
            EXPECT_EQ(blob, a.Frames);
        }

        TAcqui b;
        EXPECT_EQ(b.LoadFromTable(id, data, plates), c.nb);
        EXPECT_TRUE(b.Loaded);
        EXPECT_EQ(b.ID_Acq, id);
        EXPECT_EQ(b.Frames, a.Frames);  // exactly the frames stored
        EXPECT_EQ(b.TypeAcq, c.kind);
        EXPECT_EQ(b.Columns(), 48);
        EXPECT_EQ(b.NbMarksLeft, 0);
        EXPECT_EQ(b.NbMarksRight, 0);
        EXPECT_FLOAT_EQ(b.MsPerImage, 10);
        EXPECT_EQ(static_cast<int>(b.Results.size()), b.ImageCount());
        EXPECT_GT(b.MaxLoad, 1);
    }
}

TEST_F(AcqStorage, UpdateKeepsTheStoredForm)
{
    TAcqui raw;
    fill(raw, mkPosturo, 86);
    const int32_t rawId = raw.InsertRecord(data);
    fill(raw, mkPosturo, 100);  // would be zipped if inserted now
    raw.ID_Acq = rawId;
    EXPECT_EQ(raw.UpdateRecord(data), 1);
    ASSERT_TRUE(gotoRow(rawId));
    EXPECT_EQ(f("ZIPPED")->AsInteger(), 0);
    EXPECT_EQ(f("NbImages")->AsInteger(), 100);
    EXPECT_EQ(f("Data")->AsBytes(), raw.Frames);
    EXPECT_EQ(f("VP")->AsInteger(), 140);

    TAcqui zipped;
    fill(zipped, mkPosturo, 87);
    const int32_t zipId = zipped.InsertRecord(data);
    fill(zipped, mkPosturo, 10);
    zipped.ID_Acq = zipId;
    zipped.I = {3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(zipped.UpdateRecord(data), 1);
    ASSERT_TRUE(gotoRow(zipId));
    EXPECT_EQ(f("ZIPPED")->AsInteger(), 1);
    EXPECT_EQ(f("I1")->AsInteger(), -1);  // marks are not part of an update
    TAcqui back;
    EXPECT_EQ(back.LoadFromTable(zipId, data, plates), 10);
    EXPECT_EQ(back.Frames, zipped.Frames);

    zipped.ID_Acq = 9999;
    EXPECT_EQ(zipped.UpdateRecord(data), -1);
}

TEST_F(AcqStorage, TimeMarks)
{
    TAcqui a;
    fill(a, mkDynamic, 4);
    const int32_t id = a.InsertRecord(data);
    a.I = {12, 0, 30, -1, 5, 6, 7, 8};
    a.SaveTimeMarks(data);
    TAcqui b;
    ASSERT_EQ(b.LoadFromTable(id, data, plates), 4);
    EXPECT_EQ(b.NbMarksLeft, 1);  // counting stops at the first mark not above 0
    EXPECT_EQ(b.NbMarksRight, 4);
    EXPECT_EQ(b.I, a.I);

    a.ID_Acq = 4242;
    EXPECT_NO_THROW(a.SaveTimeMarks(data));
}

TEST_F(AcqStorage, MissingRowLeavesTheAcquisition)
{
    TAcqui a;
    fill(a, mkStatic, 1);
    const int32_t id = a.InsertRecord(data);
    ASSERT_EQ(a.LoadFromTable(id, data, plates), 1);
    const QByteArray frames = a.Frames;
    EXPECT_EQ(a.LoadFromTable(id + 100, data, plates), lrNoRow);
    EXPECT_TRUE(a.Loaded);
    EXPECT_EQ(a.ID_Acq, id);
    EXPECT_EQ(a.Frames, frames);
}

TEST_F(AcqStorage, ForeignZlibStreamReadsBack)
{
    TAcqui src;
    fill(src, mkPosturo, 20);
    const int id = addRow(mkPosturo, 20, 2304, 1, plainCompress2(src.Frames), 1);
    TAcqui b;
    ASSERT_EQ(b.LoadFromTable(id, data, plates), 20);
    EXPECT_EQ(b.Frames, src.Frames);
    EXPECT_FLOAT_EQ(b.MsPerImage, 20);
}

TEST_F(AcqStorage, BlobsThatDoNotMatchTheirRow)
{
    TAcqui src;
    fill(src, mkPosturo, 10);  // 11 images
    const QByteArray full = src.Frames;
    const QByteArray longer = full + QByteArray(5000, '\x7f');
    // One byte of a stream changed, at a fraction of its length (1.0: its last byte, the check).
    auto flipped = [](QByteArray z, double at) {
        const qsizetype i = std::min<qsizetype>(z.size() - 1, qsizetype(double(z.size()) * at));
        z[i] = char(z[i] ^ 0x01);
        return z;
    };
    struct Case {
        const char* what;
        int kind, nb, dim, plate;
        QByteArray blob;
        int zipped;
        int result;
    };
    const Case cases[] = {
        {"raw shorter", mkPosturo, 10, 2304, 1, full.left(full.size() - 1), 0, lrEmpty},
        {"raw without its maximum image", mkPosturo, 10, 2304, 1, full.left(10 * 2304), 0, lrEmpty},
        {"raw longer", mkPosturo, 10, 2304, 1, longer, 0, 10},
        {"zipped shorter", mkPosturo, 10, 2304, 1, plainCompress2(full.left(2304 * 5)), 1, lrEmpty},
        {"zipped longer", mkPosturo, 10, 2304, 1, plainCompress2(longer), 1, 10},
        {"zipped damaged", mkPosturo, 10, 2304, 1, QByteArray(300, 'x'), 1, lrException},
        {"zipped truncated", mkPosturo, 10, 2304, 1, plainCompress2(full).left(40), 1, lrException},
        // a byte of the stream changed (a damaged page under the row): it may still inflate to the
        // images' size, but its check fails, and it is never drawn
        {"zipped, one byte changed", mkPosturo, 10, 2304, 1, flipped(plainCompress2(full), 0.5), 1, lrException},
        {"zipped longer, one byte changed", mkPosturo, 10, 2304, 1, flipped(plainCompress2(longer), 0.5), 1, lrException},
        {"zipped longer, its check changed", mkPosturo, 10, 2304, 1, flipped(plainCompress2(longer), 1.0), 1, lrException},
        {"empty", mkPosturo, 10, 2304, 1, QByteArray(), 0, lrEmpty},
        {"unknown plate", mkPosturo, 10, 2304, 77, full, 0, lrNoPlate},
        {"frame size of another plate", mkPosturo, 10, 2304, 2, full, 0, lrEmpty},
    };
    for (const auto& c : cases) {
        const int id = addRow(c.kind, c.nb, c.dim, c.plate, c.blob, c.zipped);
        // The current acquisition: a loaded static one that a failed load must not half replace.
        TAcqui cur;
        fill(cur, mkStatic, 1);
        const int32_t curId = cur.InsertRecord(data);
        ASSERT_EQ(cur.LoadFromTable(curId, data, plates), 1);
        const QByteArray before = cur.Frames;

        const int r = cur.LoadFromTable(id, data, plates);
        EXPECT_EQ(r, c.result) << c.what;
        if (r >= 0) {
            EXPECT_TRUE(cur.Loaded) << c.what;
            EXPECT_EQ(cur.Frames, full) << c.what;  // bytes beyond the images are not kept
        } else {
            EXPECT_FALSE(cur.Loaded) << c.what;
            EXPECT_EQ(cur.ID_Acq, -1) << c.what;
            EXPECT_EQ(cur.TypeAcq, mkStatic) << c.what;
            EXPECT_EQ(cur.NbImages, 1) << c.what;
            EXPECT_EQ(cur.DimImage, 2304) << c.what;
            EXPECT_EQ(cur.Frames, before) << c.what;
        }
    }
}

// Stored streams are inflated by libdeflate when it decodes them whole, else by zlib: either
// way the answer is the one zlib gives when it reads the stream to its end and checks it, for
// sound, longer, shorter, damaged and cut streams; a damaged stream is refused also when its
// first bytes fill the cap.
TEST_F(AcqStorage, InflateAnswersAsZlibDoes)
{
    TAcqui a;
    fill(a, mkPosturo, 40);
    const QByteArray raw = a.Frames;
    const QByteArray z = plainCompress2(raw);
    auto flipped = [&](qsizetype at) {
        QByteArray b = z;
        b[at] = char(b[at] ^ 0x10);
        return b;
    };
    const struct {
        const char* what;
        QByteArray stream;
    } streams[] = {
        {"sound", z},
        {"checksum damaged", flipped(z.size() - 1)},
        {"data damaged", flipped(z.size() / 2)},
        {"cut in the checksum", z.left(z.size() - 2)},
        {"cut in half", z.left(z.size() / 2)},
        {"bytes after the stream", z + QByteArray(64, '\x55')},
        {"not zlib", QByteArray(500, 'x')},
        {"empty", QByteArray()},
    };
    const size_t n = size_t(raw.size());
    for (const auto& s : streams) {
        for (const size_t cap : {n, n - 1, n / 3, n + 4096}) {
            QByteArray out("left over");
            const auto r = orvobox::blob::inflateCapped(s.stream.constData(), size_t(s.stream.size()), out, cap);
            const ZlibAnswer want = zlibChecked(s.stream, cap);
            EXPECT_EQ(r == orvobox::blob::InflateResult::Ok, want.ok) << s.what << " cap " << cap;
            EXPECT_EQ(out, want.out) << s.what << " cap " << cap;
        }
    }
    // the sound stream is the recording itself
    QByteArray out;
    ASSERT_EQ(orvobox::blob::inflateCapped(z.constData(), size_t(z.size()), out, n), orvobox::blob::InflateResult::Ok);
    EXPECT_EQ(out, raw);
}

TEST_F(AcqStorage, CompressAndDecompressInMemory)
{
    TAcqui a;
    fill(a, mkPosturo, 30);
    const QByteArray frames = a.Frames;
    QByteArray z;
    const int size = a.CompressData(z);
    EXPECT_EQ(size, z.size());
    EXPECT_EQ(z, plainCompress2(frames));
    a.Frames = z;
    EXPECT_EQ(a.DecompressData(), frames.size());
    EXPECT_EQ(a.Frames, frames);
    a.Frames = QByteArray("not zlib");
    EXPECT_THROW(a.DecompressData(), std::exception);
}

// A recording stored compressed whose mark was lost (a repair or an upgrade left it 0 or empty)
// is read by its content, never as an empty recording; a raw recording that happens to begin
// with the bytes of a stream is still read raw.
TEST_F(AcqStorage, ARecordingWhoseMarkWasLostIsReadByItsContent)
{
    TAcqui src;
    fill(src, mkPosturo, 90);
    const QByteArray full = src.Frames;
    QByteArray rawLikeStream = full;
    rawLikeStream[0] = char(0x78);
    rawLikeStream[1] = char(0x9C);
    struct Case {
        const char* what;
        QByteArray blob;
        int zipped;   // -1: no mark at all
        QByteArray expected;
    };
    const Case cases[] = {
        {"stream marked raw", plainCompress2(full), 0, full},
        {"stream without a mark", plainCompress2(full), -1, full},
        {"raw beginning as a stream", rawLikeStream, 0, rawLikeStream},
    };
    for (const Case& c : cases) {
        const int id = addRow(mkPosturo, 90, 2304, 1, c.blob, c.zipped < 0 ? 0 : c.zipped);
        if (c.zipped < 0) {
            ASSERT_TRUE(gotoRow(id));
            data.Edit();
            f("ZIPPED")->Clear();
            data.Post();
        }
        TAcqui b;
        EXPECT_EQ(b.LoadFromTable(id, data, plates), 90) << c.what;
        EXPECT_EQ(b.Frames, c.expected) << c.what;
    }
}
