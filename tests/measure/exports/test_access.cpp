// Access to stored acquisitions by identifier: loading, the image mapping, timing, results,
// the value under a point, time marks, deletion, write-back and the gait-line export.
#include "ExportsFixture.h"

#include <orvo/common/Delphi.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

using namespace orvobox;
using namespace orvobox::test;

namespace {

// A dynamic acquisition of 40 frames whose frame k has k + 1 loaded sensors (value 200), so
// that each image, and each maximum image, has its own contact surface.
Frames16 dynamic40()
{
    Frames16 f(1, 40);
    for (int k = 0; k < 40; ++k)
        for (int s = 0; s <= k; ++s) f.set(k, s / 8, (k < 20 ? 0 : 8) + s % 8, 200);
    return f;
}

// Contact surface of n loaded sensors of 8 x 8 mm (cm², whole numbers from 4 sensors on).
double surfaceOf(int n)
{
    return n < 4 ? n : double(orvo::common::Round(n * 0.64));
}

double surface(int32_t id, int image, int side)
{
    OVReal48 v[3];
    EXPECT_EQ(OVResult(id, uint16_t(image), uint8_t(side), v), 1) << image << "/" << side;
    return fromReal48(v[0]);
}

} // namespace

TEST_F(ExportsTest, LoadingRuleAndBufferCapacity)
{
    start(QStringLiteral("FENWA"));
    Frames16 f(0, 1);
    f.set(0, 3, 3, 99);
    const int32_t id = insertRow(0, 1, 0, f.withMax());

    std::vector<uint8_t> buf(256, 0xEE);
    EXPECT_EQ(OVLoadData(id, buf.data(), 256), 1);  // NbImages
    EXPECT_EQ(buf[3 * 16 + 3], 99);
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(OVLoadData(id, buf.data(), 256), 0);  // already current: no reload, still copied
    EXPECT_EQ(buf[3 * 16 + 3], 99);
    // A buffer too small: nothing copied.
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_EQ(OVLoadData(id, buf.data(), 255), -1);
    EXPECT_EQ(buf[3 * 16 + 3], 0xEE);
    EXPECT_EQ(OVLoadData(id, nullptr, 0), 0);
    // No row; a row whose plate is unknown; a row without data.
    EXPECT_EQ(OVLoadData(999999, nullptr, 0), -1);
    EXPECT_EQ(OVLoadData(insertRow(0, 1, 0, f.withMax(), 2), nullptr, 0), -2);
    EXPECT_EQ(OVLoadData(insertRow(0, 1, 0, QByteArray()), nullptr, 0), -4);
    // Row exports on missing rows.
    EXPECT_EQ(OVNbImg(999999), -1);
    EXPECT_EQ(OVType(999999), -1);
    EXPECT_EQ(OVSize(999999), -1);
    EXPECT_EQ(OVGetFreq(999999), 0);
    EXPECT_EQ(OVGetDuree(999999), -1.0);
}

TEST_F(ExportsTest, DynamicImageMappingCountsAndTimes)
{
    start(QStringLiteral("FENWA"));
    const int32_t id = insertRow(1, 40, 50, dynamic40().withMax());
    EXPECT_EQ(OVNbImg(id), 20);
    EXPECT_EQ(OVType(id), 1);
    EXPECT_EQ(OVSize(id), 256);
    EXPECT_EQ(OVGetFreq(id), 50);
    EXPECT_DOUBLE_EQ(OVGetDuree(id), 0.8);
    EXPECT_DOUBLE_EQ(OVGetDelaiImage(id), 20.0);

    // Image (1-based), side -> loaded sensors of the image drawn: above 20 the maximum image of
    // the side (left: 20 sensors; right: 40), side 2 the same instant of the right foot.
    struct Case { int image, side, sensors; };
    const Case cases[] = {
        {25, 2, 40}, {25, 1, 20}, {25, 0, 40}, {21, 1, 20},
        {5, 0, 5}, {5, 1, 5}, {5, 2, 25}, {20, 2, 40}, {1, 2, 21},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(surface(id, c.image, c.side), surfaceOf(c.sensors)) << c.image << "/" << c.side;
    // Valid numbers are 1..NbImages + 2.
    OVReal48 v[3];
    EXPECT_EQ(OVResult(id, 43, 0, v), -5);
    EXPECT_EQ(OVResult(id, 0, 0, v), -5);
    EXPECT_EQ(OVResult(id, 42, 0, v), 1);

    // Time of an image, capped at one foot's images.
    EXPECT_EQ(OVGetTime(id, 30), 400);
    EXPECT_EQ(OVGetTime(id, 3), 60);
    Frames16 s(0, 1);
    s.set(0, 1, 1, 90);
    const int32_t st = insertRow(0, 1, 0, s.withMax());
    EXPECT_EQ(OVGetTime(st, 1), 0);
    EXPECT_EQ(OVGetDuree(st), 0.0);
    EXPECT_EQ(OVGetTime(999999, 1), -1);
    // A posture row: NbImages as is.
    Frames16 p(2, 12);
    const int32_t po = insertRow(2, 12, 10, p.withMax());
    EXPECT_EQ(OVNbImg(po), 12);
    EXPECT_EQ(OVGetTime(po, 30), 1200);
}

TEST_F(ExportsTest, ResultsOfHalvesRepartitionAndPosture)
{
    start(QStringLiteral("FENWA"));
    // A static frame loaded on the right half only.
    Frames16 f(0, 1);
    for (int r = 4; r < 10; ++r)
        for (int c = 10; c < 14; ++c) f.set(0, r, c, 150);
    const int32_t id = insertRow(0, 1, 0, f.withMax());

    OVReal48 v[3] = {real48(7), real48(7), real48(7)};
    EXPECT_EQ(OVResult(id, 1, 1, v), -2);
    for (const OVReal48& x : v) EXPECT_EQ(fromReal48(x), 0.0);
    EXPECT_EQ(OVResult(id, 1, 2, v), 1);
    EXPECT_DOUBLE_EQ(fromReal48(v[0]), surfaceOf(24));
    EXPECT_GT(fromReal48(v[1]), 0);
    EXPECT_GT(fromReal48(v[2]), 0);
    OVReal48 whole[3];
    EXPECT_EQ(OVResult(id, 1, 0, whole), 1);
    EXPECT_DOUBLE_EQ(fromReal48(whole[0]), fromReal48(v[0]));

    OVReal48 a[3], b[3];
    EXPECT_EQ(OVResultDet(id, 1, 0, a, b), 1);
    for (const OVReal48& x : a) EXPECT_EQ(fromReal48(x), 0.0);
    EXPECT_NEAR(fromReal48(b[1]), 100.0, 1e-6);
    EXPECT_NEAR(fromReal48(b[2]), 100.0, 1e-6);
    EXPECT_EQ(OVResultDet(id, 2, 0, a, b), -5);

    // Posture values only for a posturography acquisition.
    OVReal48 post[18];
    EXPECT_EQ(OVResultPost(id, post), -1);
    EXPECT_EQ(OVResultPost(999999, post), -1);
    Frames16 p(2, 8);
    for (int k = 0; k < 8; ++k) {
        for (int r = 4; r < 8; ++r) p.set(k, r, 4 + k % 3, 120);
    }
    const int32_t po = insertRow(2, 8, 10, p.withMax());
    EXPECT_EQ(OVResultPost(po, post), 1);
    EXPECT_GT(fromReal48(post[0]), 0);
}

TEST_F(ExportsTest, ValueUnderAPoint)
{
    start(QStringLiteral("FENWA"));
    Frames16 f(0, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) f.set(0, r, c, 200);
    f.set(0, 0, 0, 20);  // at or below the threshold
    const int32_t id = insertRow(0, 1, 0, f.withMax());
    ASSERT_EQ(OVInitDraw(handle(), 0, 0, 160, 160), 1);  // cells of 10 x 10 pixels
    EXPECT_EQ(OVGetValue(id, 1, 0, 5, 5), 0.0f);
    EXPECT_GT(OVGetValue(id, 1, 0, 25, 25), 0.0f);
    EXPECT_EQ(OVGetValue(id, 1, 0, 155, 155), 0.0f);
    // Outside the drawing rectangle.
    EXPECT_EQ(OVGetValue(id, 1, 0, 160, 5), -1.0f);
    EXPECT_EQ(OVGetValue(id, 1, 0, -1, 5), -1.0f);
    EXPECT_EQ(OVGetValue(id, 1, 0, 5, 4000), -1.0f);
    EXPECT_EQ(OVGetValue(id, 3, 0, 5, 5), -5.0f);
    EXPECT_EQ(OVGetValue(999999, 1, 0, 5, 5), -1.0f);
    ASSERT_EQ(OVInitDraw(-1, 0, 0, 0, 0), 1);
    EXPECT_EQ(OVGetValue(id, 1, 0, 5, 5), -1.0f);
}

TEST_F(ExportsTest, TimeMarksAreCheckedAndStored)
{
    start(QStringLiteral("FENWA"));
    const int32_t id = insertRow(1, 40, 50, dynamic40().withMax());
    EXPECT_EQ(OVSetTimeDyn(id, 1, 2, 120), 1);
    EXPECT_EQ(OVSetTimeDyn(id, 2, 4, 300), 1);
    for (int bad : {0, 5, -1, 100}) EXPECT_EQ(OVSetTimeDyn(id, 1, bad, 777), -1) << bad;
    EXPECT_EQ(OVSetTimeDyn(999999, 1, 1, 1), 0);

    // Read back after loading another acquisition: the marks came from the row.
    Frames16 s(0, 1);
    OVLoadData(insertRow(0, 1, 0, s.withMax()), nullptr, 0);
    int32_t m[4];
    EXPECT_EQ(OVGetTimeDyn(id, 1, &m[0], &m[1], &m[2], &m[3]), 1);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{-1, 120, -1, -1}));
    EXPECT_EQ(OVGetTimeDyn(id, 2, &m[0], &m[1], &m[2], &m[3]), 1);
    EXPECT_EQ(std::vector<int32_t>(m, m + 4), (std::vector<int32_t>{-1, -1, -1, 300}));
    EXPECT_EQ(OVGetTimeDyn(999999, 1, &m[0], &m[1], &m[2], &m[3]), 0);
}

TEST_F(ExportsTest, DeleteForgetsTheCurrentAcquisition)
{
    start(QStringLiteral("FENWA"));
    Frames16 f(0, 1);
    f.set(0, 5, 5, 100);
    const int32_t id = insertRow(0, 1, 0, f.withMax());
    EXPECT_EQ(OVLoadData(id, nullptr, 0), 1);
    EXPECT_EQ(OVDelete(id), 1);
    EXPECT_EQ(OVDelete(id), -1);
    EXPECT_EQ(OVType(id), -1);
    // No longer current: the identifier is looked up again, and is gone.
    EXPECT_EQ(OVLoadData(id, nullptr, 0), -1);
    OVReal48 v[3];
    EXPECT_EQ(OVResult(id, 1, 0, v), -1);
    EXPECT_EQ(OVSaveModif(), -1);
    EXPECT_EQ(OVMove(0, 2), -1);
    EXPECT_EQ(OVCenter(0), 1);
}

TEST_F(ExportsTest, ExitForgetsTheCurrentAcquisition)
{
    start(QStringLiteral("FENWA"));
    Frames16 f(0, 1);
    f.set(0, 5, 5, 100);
    const int32_t id = insertRow(0, 1, 0, f.withMax());
    ASSERT_EQ(OVLoadData(id, nullptr, 0), 1);
    ASSERT_EQ(OVNbImg(id), 1);
    ASSERT_EQ(OVExit(), 1);

    // The same identifier on another, empty database is not the acquisition held before.
    OVInitDraw(-1, 0, 0, 0, 0);
    env = std::make_unique<TestEnv>();
    start(QStringLiteral("FENWA"));
    EXPECT_EQ(OVNbImg(id), -1);
    EXPECT_EQ(OVLoadData(id, nullptr, 0), -1);
}

TEST_F(ExportsTest, EditsAreWrittenBackBySaveModif)
{
    start(QStringLiteral("FENWA"));
    Frames16 f(0, 1);
    f.set(0, 5, 0, 100);  // the left column is loaded
    f.set(0, 6, 1, 100);
    const int32_t id = insertRow(0, 1, 0, f.withMax());
    EXPECT_EQ(OVLoadData(id, nullptr, 0), 1);
    EXPECT_EQ(OVMove(0, 0), -1);  // it would fall off the left edge
    EXPECT_EQ(OVMove(0, 2), 1);   // right
    EXPECT_EQ(OVMove(0, 3), 1);   // down
    EXPECT_EQ(OVSaveModif(), 1);

    Frames16 other(0, 1);
    OVLoadData(insertRow(0, 1, 0, other.withMax()), nullptr, 0);
    std::vector<uint8_t> buf(256, 0);
    EXPECT_EQ(OVLoadData(id, buf.data(), int32_t(buf.size())), 1);
    EXPECT_EQ(buf[6 * 16 + 1], 100);
    EXPECT_EQ(buf[7 * 16 + 2], 100);
    EXPECT_EQ(buf[5 * 16 + 0], 0);
    // A turn of the square plate and back.
    EXPECT_EQ(OVRotateLeft(0), 1);
    EXPECT_EQ(OVRotateRight(0), 1);
    EXPECT_EQ(CurrentAcq->Image(0)[6 * 16 + 1], 100);
}

namespace {

// What the row exports answer for an identifier.
struct RowAnswers {
    int32_t type, images, size;
    uint16_t freq;
    double duration;
    int32_t vp;
    bool operator==(const RowAnswers&) const = default;
};

RowAnswers rowAnswers(int32_t id)
{
    return {OVType(id), OVNbImg(id), OVSize(id), OVGetFreq(id), OVGetDuree(id), OVGetVP(id)};
}

std::ostream& operator<<(std::ostream& o, const RowAnswers& r)
{
    return o << "type " << r.type << ", images " << r.images << ", size " << r.size << ", freq " << r.freq
             << ", duration " << r.duration << ", vp " << r.vp;
}

// Changes row id of Data.DB through a cursor of its own (databaseName: an alias, or a database
// holding a transaction).
void editRow(const QString& databaseName, int32_t id, const std::function<void(dbe::Table&)>& change)
{
    dbe::Table t(databaseName, QStringLiteral("Data.DB"));
    t.setIndexFieldNames(QStringLiteral("ID_Acq"));
    t.Open();
    ASSERT_TRUE(t.FindKey({id}));
    t.Edit();
    change(t);
    t.Post();
}

void setInt(dbe::Table& t, const char* field, int value)
{
    t.FieldByName(QString::fromLatin1(field))->setAsInteger(value);
}

} // namespace

// The row exports and the load answer what is stored now, whatever the library read before:
// rows changed, deleted or added by another connection, the current acquisition's row included.
TEST_F(ExportsTest, RowAnswersAndLoadsFollowAnotherConnection)
{
    start(QStringLiteral("FENWA"));
    const int32_t id = insertRow(1, 40, 50, dynamic40().withMax());
    Frames16 one(0, 1);
    one.set(0, 2, 2, 99);
    const int32_t other = insertRow(0, 1, 0, one.withMax());
    ASSERT_EQ(OVLoadData(id, nullptr, 0), 40);
    const RowAnswers before{1, 20, 256, 50, 0.8, 100};
    ASSERT_EQ(rowAnswers(id), before);

    // The current acquisition's row: a posture of 40 images at 100 Hz, VP 120. The row answers
    // follow; what was loaded (its period) stays until it is loaded again.
    editRow(env->alias(), id, [](dbe::Table& t) {
        setInt(t, "TypeAcq", 2);
        setInt(t, "Frequence", 100);
        setInt(t, "VP", 120);
    });
    EXPECT_EQ(rowAnswers(id), (RowAnswers{2, 40, 256, 100, 0.4, 120}));
    EXPECT_DOUBLE_EQ(OVGetDelaiImage(id), 20.0);
    // Back as it was, then gone.
    editRow(env->alias(), id, [](dbe::Table& t) {
        setInt(t, "TypeAcq", 1);
        setInt(t, "Frequence", 50);
        setInt(t, "VP", 100);
    });
    EXPECT_EQ(rowAnswers(id), before);
    {
        dbe::Table t(env->alias(), QStringLiteral("Data.DB"));
        t.setIndexFieldNames(QStringLiteral("ID_Acq"));
        t.Open();
        ASSERT_TRUE(t.FindKey({id}));
        t.Delete();
    }
    EXPECT_EQ(rowAnswers(id), (RowAnswers{-1, -1, -1, 0, -1.0, -1}));

    // A row added after the library last read the table.
    Frames16 two(0, 3);
    const int32_t added = insertRow(0, 3, 10, two.withMax());
    EXPECT_EQ(rowAnswers(added), (RowAnswers{0, 3, 256, 10, 0.0, 100}));

    // Frames rewritten by another connection are the ones the next load reads.
    std::vector<uint8_t> buf(256, 0);
    ASSERT_EQ(OVLoadData(other, buf.data(), 256), 1);
    ASSERT_EQ(buf[2 * 16 + 2], 99);
    ASSERT_EQ(OVLoadData(added, nullptr, 0), 3);
    one.set(0, 2, 2, 77);
    editRow(env->alias(), other, [&](dbe::Table& t) { t.FieldByName(QStringLiteral("Data"))->setBytes(one.withMax()); });
    EXPECT_EQ(OVLoadData(other, buf.data(), 256), 1);
    EXPECT_EQ(buf[2 * 16 + 2], 77);
}

// Inside a transaction of the program the library reads through the transaction's connection:
// a change another cursor makes there shows at once, and is gone after the rollback.
TEST_F(ExportsTest, RowAnswersInsideATransaction)
{
    start(QStringLiteral("FENWA"));
    Frames16 one(0, 1);
    one.set(0, 2, 2, 99);
    const int32_t id = insertRow(0, 1, 0, one.withMax());
    dbe::Database db(QStringLiteral("EXPORTSTX"), env->alias());
    db.Open();
    db.StartTransaction({QStringLiteral("Data")});
    EXPECT_EQ(OVGetFreq(id), 0);   // read through the transaction's connection
    editRow(db.DatabaseName, id, [](dbe::Table& t) { setInt(t, "Frequence", 25); });
    EXPECT_EQ(OVGetFreq(id), 25);
    Frames16 two(0, 1);
    two.set(0, 2, 2, 55);
    editRow(db.DatabaseName, id, [&](dbe::Table& t) { t.FieldByName(QStringLiteral("Data"))->setBytes(two.withMax()); });
    std::vector<uint8_t> buf(256, 0);
    EXPECT_EQ(OVLoadData(id, buf.data(), 256), 1);
    EXPECT_EQ(buf[2 * 16 + 2], 55);
    db.Rollback();
    EXPECT_EQ(OVGetFreq(id), 0);
    db.Close();
}

namespace {

struct GaitFile {
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/out/gaitline.txt"); }
};

} // namespace

TEST_F(ExportsTest, GaitLineFileUnderBothDecimalSeparators)
{
    start(QStringLiteral("FENWA"));
    // Four frames at 50 Hz: left i = 0 at (3, 2), left i = 1 empty; right i = 0 at (10, 5), right
    // i = 1 between columns 12 and 13 of row 7.
    Frames16 f(1, 4);
    f.set(0, 2, 3, 100);
    f.set(2, 5, 10, 100);
    f.set(3, 7, 12, 100);
    f.set(3, 7, 13, 100);
    const int32_t id = insertRow(1, 4, 50, f.withMax());

    GaitFile out;
    ASSERT_TRUE(QDir().mkpath(out.dir.path() + QStringLiteral("/out")));
    QString offered;
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        auto* dlg = static_cast<QFileDialog*>(d);
        offered = dlg->defaultSuffix();
        dlg->selectFile(out.path());
        return int(QDialog::Accepted);
    });

    const auto saved = orvo::common::formatSettings();
    struct Restore {
        orvo::common::FormatSettings s;
        ~Restore() { orvo::common::setFormatSettings(s); }
    } restore{saved};

    for (QChar sep : {QLatin1Char(','), QLatin1Char('.')}) {
        auto fs = saved;
        fs.DecimalSeparator = sep;
        orvo::common::setFormatSettings(fs);
        ASSERT_EQ(OVExportGaitLineDyn(id), 1);
        QFile file(out.path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString expected = QStringLiteral(
            "Duration (ms):;40,00\r\n"
            "Frequency (Hz):;50,00\r\n"
            "left x;left  y;right x;right y\r\n"
            "3,00;2,00;10,00;5,00\r\n"
            ";12,50;7,00\r\n");
        if (sep == QLatin1Char('.')) expected.replace(QLatin1Char(','), QLatin1Char('.'));
        EXPECT_EQ(QString::fromUtf8(file.readAll()), expected);
    }
    EXPECT_EQ(offered, QStringLiteral("txt"));

    // A file that cannot be written; a cancelled dialog; not a dynamic acquisition (no dialog).
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [&](QDialog* d) {
        static_cast<QFileDialog*>(d)->selectFile(out.dir.path() + QStringLiteral("/missing/dir/g.txt"));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(OVExportGaitLineDyn(id), -4);
    env->dialogs.answerDialog(QStringLiteral("SaveDia"), [](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_EQ(OVExportGaitLineDyn(id), -1);
    Frames16 s(0, 1);
    const int shown = env->dialogs.shown().size();
    EXPECT_EQ(OVExportGaitLineDyn(insertRow(0, 1, 0, s.withMax())), -2);
    EXPECT_EQ(env->dialogs.shown().size(), shown);
    EXPECT_EQ(OVExportGaitLineDyn(999999), -1);
}
