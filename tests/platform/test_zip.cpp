// OrvoZip: archives written whole or not at all, entries read back under a cap with their sizes
// and CRC checked.
#include <orvo/platform/Zip.h>

#include "support.h"

#include <QDir>
#include <QRandomGenerator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>
#include <sys/stat.h>

using orvo::platform::OrvoZip;
using orvo::platform::ZipError;
using orvo::platform::ZipProgress;

namespace {

class Zip : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp.isValid()); }
    QString path(const QString& name) const { return tmp.path() + "/" + name; }
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile f(path(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    QTemporaryDir tmp;
};

} // namespace

TEST_F(Zip, WritesPlainNamesAtLevelNineAndReadsThemBack)
{
    QDir().mkpath(path("in"));
    QByteArray a(300000, 'a'), b;
    for (int i = 0; i < 5000; ++i)
        b += QByteArray::number(i * 7919 % 1000);
    write("in/A.DB", a);
    write("in/B.DB", b);
    int64_t total = 0, processed = 0;
    ZipProgress progress;
    progress.started = [&](int64_t t) { total = t; };
    progress.processed = [&](int64_t n) { processed += n; };
    EXPECT_EQ(OrvoZip::write(path("x.ORV"), {path("in/A.DB"), path("in/B.DB")}, progress), 2);
    EXPECT_EQ(total, a.size() + b.size());
    EXPECT_EQ(processed, total);
    const auto entries = OrvoZip::list(path("x.ORV"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].name, "A.DB");
    EXPECT_EQ(entries[0].size, a.size());
    EXPECT_EQ(entries[0].kind, OrvoZip::Kind::File);
    EXPECT_LT(entries[0].compressedSize, 1000);
    // deflated at the highest level: libzip says so in the entry
    int err = 0;
    zip_t* za = zip_open(path("x.ORV").toUtf8().constData(), ZIP_RDONLY, &err);
    ASSERT_TRUE(za);
    zip_stat_t st;
    zip_stat_index(za, 1, 0, &st);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_discard(za);
    OrvoZip::extract(path("x.ORV"), 1, path("b.out"), 1 << 20);
    EXPECT_EQ(read("b.out"), b);
    // an existing file is never written over, nor through
    EXPECT_THROW(OrvoZip::extract(path("x.ORV"), 1, path("b.out"), 1 << 20), ZipError);
    // the cap
    EXPECT_THROW(OrvoZip::extract(path("x.ORV"), 0, path("a.out"), 1000), ZipError);
    EXPECT_FALSE(QFile::exists(path("a.out")));
}

TEST_F(Zip, AFailedWriteLeavesTheOldArchiveAndNoTemporaryFile)
{
    write("A.DB", "first");
    OrvoZip::write(path("x.ORV"), {path("A.DB")});
    const QByteArray before = read("x.ORV");
    EXPECT_THROW(OrvoZip::write(path("x.ORV"), {path("A.DB"), path("missing.DB")}), ZipError);
    EXPECT_THROW(OrvoZip::write(path("nowhere/x.ORV"), {path("A.DB")}), ZipError);
    EXPECT_EQ(read("x.ORV"), before);
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"A.DB", "x.ORV"}));
}

// A write killed half-way leaves its hidden partial archive beside the destination: the next
// clean-up removes it (and its note), while the partial archive of a write still running, in
// another process, stays until that write renames it over its destination.
TEST_F(Zip, WhatAKilledWriteLeftIsRemovedAndARunningWriteIsLeftAlone)
{
    QByteArray big(4 << 20, Qt::Uninitialized);
    QRandomGenerator gen(3);
    for (char& c : big)
        c = char(gen.bounded(256));
    write("A.DB", big);
    QDir().mkpath(path("out"));
    const QString notes = path("notes");
    const auto hidden = [&] { return QDir(path("out")).entryList(QDir::Files | QDir::Hidden); };

    platform_test::Helper killed({"zip", "kill", path("out/x.ORV"), notes, path("A.DB")}, tmp.path());
    ASSERT_TRUE(killed.waitForExit(60000));
    EXPECT_EQ(killed.process.exitStatus(), QProcess::CrashExit);
    const QStringList left = hidden();
    ASSERT_FALSE(left.isEmpty()) << "the killed write left its partial archive";
    for (const QString& f : left)
        EXPECT_TRUE(f.startsWith(".x.ORV.")) << f.toStdString();
    EXPECT_EQ(QDir(notes).entryList(QDir::Files).size(), 1);

    platform_test::Helper running({"zip", "wait", path("out/y.ORV"), notes, path("A.DB")}, tmp.path());
    ASSERT_TRUE(running.waitForLine("WRITING", 60000));
    EXPECT_EQ(OrvoZip::removeLeftovers(notes), left.size());
    // the running write's files and note are its own
    QStringList now = hidden();
    ASSERT_FALSE(now.isEmpty());
    for (const QString& f : now)
        EXPECT_TRUE(f.startsWith(".y.ORV.")) << f.toStdString();
    EXPECT_EQ(QDir(notes).entryList(QDir::Files).size(), 1);
    running.process.closeWriteChannel();
    ASSERT_TRUE(running.waitForExit(60000));
    EXPECT_TRUE(running.lines.contains("ADDED 1")) << running.lines.join('|').toStdString();
    EXPECT_EQ(hidden(), (QStringList{"y.ORV"}));
    EXPECT_TRUE(QDir(notes).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(OrvoZip::removeLeftovers(notes), 0);
    OrvoZip::extract(path("out/y.ORV"), 0, path("a.out"), 8 << 20);
    EXPECT_EQ(read("a.out"), big);
}

TEST_F(Zip, DamagedArchivesAndEntriesAreRefused)
{
    write("A.DB", QByteArray(100000, 'q'));
    OrvoZip::write(path("x.ORV"), {path("A.DB")});
    const QByteArray good = read("x.ORV");
    // truncated
    write("t.ORV", good.left(good.size() / 2));
    EXPECT_THROW(OrvoZip::list(path("t.ORV")), ZipError);
    // not an archive, or no file: the reason in French, after the file's name
    write("n.ORV", "hello");
    EXPECT_THROW(OrvoZip::list(path("n.ORV")), ZipError);
    struct Why { QString file, message; };
    for (const Why& w : {Why{"n.ORV", "ce n'est pas une archive zip"}, Why{"absent.ORV", "fichier introuvable"}}) {
        try {
            OrvoZip::list(path(w.file));
            ADD_FAILURE() << w.file.toStdString();
        } catch (const ZipError& e) {
            EXPECT_EQ(e.Message(), path(w.file) + " : " + w.message);
        }
    }
    // a CRC that does not match the bytes
    QByteArray badCrc = good;
    const int cd = int(badCrc.indexOf(QByteArray("PK\x01\x02", 4)));
    for (int at : {14, cd + 16})
        badCrc[at] = char(badCrc[at] ^ 0x5A);
    write("c.ORV", badCrc);
    EXPECT_THROW(OrvoZip::extract(path("c.ORV"), 0, path("c.out"), 1 << 20), ZipError);
    EXPECT_FALSE(QFile::exists(path("c.out")));
    // each entry is told for what its attributes say: a link as one, and a file whose mode holds
    // its permissions alone (as some zip writers store a file's) as a file
    int err = 0;
    zip_t* za = zip_open(path("l.ORV").toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    static const char target[] = "../DATA/Patient.DB";
    const struct {
        const char* name;
        unsigned mode;
        OrvoZip::Kind kind;
    } cases[] = {
        {"TmpPat.DB", S_IFLNK | 0777u, OrvoZip::Kind::Link},
        {"TmpExa.DB", 0600u, OrvoZip::Kind::File},
        {"TmpMes.DB", S_IFREG | 0644u, OrvoZip::Kind::File},
        {"TmpData.DB", 0u, OrvoZip::Kind::File},
        {"fifo", S_IFIFO | 0644u, OrvoZip::Kind::Other},
    };
    for (const auto& c : cases) {
        const zip_int64_t i = zip_file_add(za, c.name, zip_source_buffer(za, target, sizeof target - 1, 0), 0);
        zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, c.mode << 16);
    }
    zip_dir_add(za, "sub/", 0);
    ASSERT_EQ(zip_close(za), 0);
    const auto entries = OrvoZip::list(path("l.ORV"));
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    for (size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(entries[k].kind, cases[k].kind) << cases[k].name;
    EXPECT_EQ(entries.last().kind, OrvoZip::Kind::Folder);
}
