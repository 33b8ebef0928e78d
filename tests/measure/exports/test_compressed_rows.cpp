// Rows compressed by the maintenance program load through the library as they were.
#include "ExportsFixture.h"

#include <basekeep/Compressor.h>
#include <basekeep/DataModule.h>
#include <basekeep/MaintLog.h>

#include <QTemporaryDir>

namespace orvobox::test {

TEST_F(ExportsTest, RowsCompressedByBasekeepLoadUnchanged)
{
    start(QStringLiteral("FENWA"));
    // 800 images of 256 sensors: above the size where blobs are zipped
    Frames16 f(2, 800);
    // Frame i loads one sensor, at row (i / 16) % 16 and column i % 16, with 1 + i % 250, so no
    // value is zero; frame 300, for example, sets row 2, column 12 to 51.
    for (int i = 0; i < 800; ++i) f.set(i, (i / 16) % 16, i % 16, uint8_t(1 + i % 250));
    const QByteArray raw = f.withMax();
    const int32_t id = insertRow(2, 800, 40, raw);
    QTemporaryDir logs;
    // The log file of the pass opens under this temporary directory, hence the trailing slash; it
    // is cleared again once the pass object is gone.
    basekeep::AppDir = logs.path() + "/";
    {
        auto log = basekeep::MaintLog::open(QStringLiteral("COMPRESS.log"));
        basekeep::CompressPass pass(*log, env->alias());
        ASSERT_EQ(pass.run(), basekeep::CompressPass::Outcome::Done);
        EXPECT_EQ(pass.compressedRows(), 1);
    }
    basekeep::AppDir.clear();
    {
        dbe::Table t(env->alias(), QStringLiteral("Data.DB"));
        t.Open();
        ASSERT_TRUE(t.Locate(QStringLiteral("ID_Acq"), id));
        EXPECT_EQ(t.FieldByName(QStringLiteral("ZIPPED"))->AsString(), QStringLiteral("1"));
        EXPECT_LT(t.FieldByName(QStringLiteral("Data"))->AsBytes().size(), raw.size());
    }
    std::vector<uint8_t> buf(size_t(raw.size()), 0xEE);
    // The load answers the 800 images, and only those 800 × 256 bytes are compared with what was
    // inserted.
    EXPECT_EQ(OVLoadData(id, buf.data(), int32_t(buf.size())), 800);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(buf.data()), 800 * 256), raw.left(800 * 256));
}

} // namespace orvobox::test
