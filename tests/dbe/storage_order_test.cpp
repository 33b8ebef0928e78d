// Files store their large fields (memos, blobs) after the others; callers keep the field order.
// Files written before in field order keep working and are rebuilt once, atomically.
#include "dbe_fixture.h"

#include "OldLayout.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace dbe;

namespace {

// Builds Mixed.DB, whose large fields sit between small ones so that stored order and field order
// differ, and reads rows back through a table or a query so the two can be compared.
class StorageOrderTest : public DbeTest {
protected:
    // Mixed.DB: ID +, NOTE M, NAME A10, PIC B, AGE S; primary ID, "ByName" on NAME.
    QString path() const { return folder + "/Mixed.DB"; }
    void makeMixed()
    {
        // The alias TST opens the fixture folder, so the file lands at path().
        Table t("TST", "Mixed.DB");
        t.FieldDefs = {{"ID", FieldType::AutoInc}, {"NOTE", FieldType::Memo, 20}, {"NAME", FieldType::String, 10},
                       {"PIC", FieldType::Blob}, {"AGE", FieldType::Smallint}};
        t.IndexDefs = {{"", "ID", ixPrimary | ixUnique}, {"ByName", "NAME", ixCaseInsensitive}};
        t.CreateTable();
        t.Open();
        // Rows follow a pattern: odd i (1, 3, 5) get a NOTE and even i leave it null. NAME runs n6
        // down to n1, so ByName order is the reverse of ID order. Row 3 has no PIC, and row i has
        // 5000*i bytes of 'a'+i, e.g. row 2 gets 10000 'c'. AGE is 20+i.
        for (int i = 1; i <= 6; ++i) {
            t.Append();
            if (i % 2) t.FieldByName("NOTE")->setAsString(QString("note %1").arg(i));
            t.FieldByName("NAME")->setAsString(QString("n%1").arg(7 - i));
            if (i != 3) t.FieldByName("PIC")->setBytes(QByteArray(5000 * i, char('a' + i)));
            t.FieldByName("AGE")->setAsInteger(20 + i);
            t.Post();
        }
    }
    // Every row of a dataset as its fields read, in view order.
    static QList<QVariantList> rows(DataSet& d)
    {
        QList<QVariantList> out;
        for (d.First(); !d.Eof(); d.Next()) {
            QVariantList r;
            for (int i = 0; i < d.FieldCount(); ++i) r << d.Fields(i)->Value();
            out << r;
        }
        return out;
    }
    // A new cursor on each call, so the rows show what the file holds now, including changes made
    // through SQL.
    QList<QVariantList> tableRows()
    {
        Table t("TST", "Mixed.DB");
        t.Open();
        return rows(t);
    }
    // names, when given, is filled before the rows are read.
    QList<QVariantList> queryRows(const QString& sql, QStringList* names = nullptr)
    {
        Query q("TST");
        q.SQL = QStringList{sql};
        q.Open();
        if (names) *names = q.FieldNames();
        return rows(q);
    }
};

} // namespace

TEST_F(StorageOrderTest, LargeFieldsAreStoredLastAndEveryCallerSeesTheFieldOrder)
{
    makeMixed();
    // NOTE and PIC, the memo and blob, are moved after ID, NAME and AGE.
    EXPECT_EQ(orvotest::storedColumnOrder(path()), "ID,NAME,AGE,NOTE,PIC");
    EXPECT_TRUE(StorageOrderCurrent(path()));

    Table t("TST", "Mixed.DB");
    t.UpdateFieldDefs();
    QStringList defs;
    for (const FieldDef& f : t.FieldDefs) defs << f.Name;
    EXPECT_EQ(defs, (QStringList{"ID", "NOTE", "NAME", "PIC", "AGE"}));
    t.Open();
    EXPECT_EQ(t.FieldNames(), (QStringList{"ID", "NOTE", "NAME", "PIC", "AGE"}));
    // The first row by primary key is i=1, whose NAME is 7-1, so n6. Its PIC (Fields(3)) is 5000
    // bytes of 'b'.
    EXPECT_EQ(t.Fields(2)->AsString(), "n6");
    EXPECT_EQ(t.Fields(3)->AsBytes(), QByteArray(5000, 'b'));
    t.Close();

    // "SELECT *" (also "Mixed.*" and under a filter) and INSERT without column list: field order
    const QList<QVariantList> expected = tableRows();
    QStringList names;
    EXPECT_EQ(queryRows("SELECT * FROM Mixed ORDER BY ID", &names), expected);
    EXPECT_EQ(names, (QStringList{"ID", "NOTE", "NAME", "PIC", "AGE"}));
    EXPECT_EQ(queryRows("SELECT Mixed.* FROM Mixed ORDER BY ID"), expected);
    {
        Query q("TST");
        q.SQL = QStringList{"SELECT * FROM Mixed ORDER BY ID"};
        q.setFilter("AGE > 24");
        q.setFiltered(true);
        q.Open();
        // AGE is 20+i, so AGE > 24 keeps only rows 5 and 6, which sit at indexes 4 and 5.
        EXPECT_EQ(rows(q), expected.mid(4));
    }
    Database db("MixDb", "TST");
    db.Open();
    // Without a column list, the values map to ID, NOTE, NAME, PIC, AGE in field order. The NULL
    // ID lets the autoincrement give 7.
    db.ExecSQL("INSERT INTO Mixed VALUES (NULL, 'memo', 'values', x'0102', 77)");
    db.ExecSQL("INSERT INTO \"Mixed.DB\" SELECT NULL, NOTE, NAME || 'x', PIC, AGE + 1 FROM Mixed WHERE ID = 2");
    const QList<QVariantList> after = tableRows();
    ASSERT_EQ(after.size(), 8);
    EXPECT_EQ(after[6], (QVariantList{7LL, "memo", "values", QByteArray("\x01\x02"), 77LL}));
    // Row 2 has no NOTE (even i), NAME n5, PIC 10000 'c' and AGE 22, which gives n5x, 23 and the
    // next ID, 8.
    EXPECT_EQ(after[7], (QVariantList{8LL, QVariant(), "n5x", QByteArray(10000, 'c'), 23LL}));

    // a batch move copies in field order into a new file of its own storage order
    Table src("TST", "Mixed.DB"), dst("TST", "Copy.DB");
    // The destination file does not exist yet, and the copy creates it.
    BatchMove move;
    move.Source = &src;
    move.Destination = &dst;
    move.Mode = BatchMode::Copy;
    move.Execute();
    dst.UpdateFieldDefs();
    defs.clear();
    for (const FieldDef& f : dst.FieldDefs) defs << f.Name;
    EXPECT_EQ(defs, (QStringList{"ID", "NOTE", "NAME", "PIC", "AGE"}));
    EXPECT_EQ(orvotest::storedColumnOrder(folder + "/Copy.DB"), "ID,NAME,AGE,NOTE,PIC");
    dst.Open();
    EXPECT_EQ(rows(dst), after);
}

TEST_F(StorageOrderTest, AFileWrittenInFieldOrderIsReadTheSameAndRebuiltOnce)
{
    makeMixed();
    {
        // the last row gone: the rebuilt file must not give its number again
        Table t("TST", "Mixed.DB");
        t.Open();
        t.Last();
        t.Delete();
    }
    const QList<QVariantList> before = tableRows();
    QString why;
    // why receives the reason when the rewrite fails.
    ASSERT_TRUE(orvotest::rewriteInFieldOrder(path(), &why)) << why.toStdString();
    EXPECT_EQ(orvotest::storedColumnOrder(path()), "ID,NOTE,NAME,PIC,AGE");
    EXPECT_FALSE(StorageOrderCurrent(path()));
    // TablesToReorder lists the folder's files that are still in the old layout.
    EXPECT_EQ(TablesToReorder(folder), QStringList{"Mixed.DB"});
    // the engine reads it as it is
    EXPECT_EQ(tableRows(), before);
    EXPECT_EQ(queryRows("SELECT * FROM Mixed ORDER BY ID"), before);

    // a leftover of a rebuild cut short is replaced
    QFile leftover(path() + ".reorder");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write("half a file");
    leftover.close();
    ASSERT_TRUE(RebuildStorageOrder(path()));
    EXPECT_EQ(orvotest::storedColumnOrder(path()), "ID,NAME,AGE,NOTE,PIC");
    EXPECT_TRUE(StorageOrderCurrent(path()));
    EXPECT_TRUE(TablesToReorder(folder).isEmpty());
    // False once the file is already current: nothing to do.
    EXPECT_FALSE(RebuildStorageOrder(path()));
    // Neither the temporary file nor any other file is left beside the table.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{"Mixed.DB"});

    Table t("TST", "Mixed.DB");
    t.Open();
    EXPECT_EQ(rows(t), before);
    t.UpdateIndexDefs();
    ASSERT_EQ(t.IndexDefs.size(), 2);
    EXPECT_EQ(t.IndexDefs[1].Name, "ByName");
    t.setIndexName("ByName");
    // ByName is case-insensitive, so N2 finds n2, written at i=5 and so ID 5.
    EXPECT_TRUE(t.FindKey({"N2"}));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 5);
    t.Append();
    t.FieldByName("NAME")->setAsString("new");
    t.Post();
    // Gives 7 and not 6, because the counter survived the deletion and the rebuild.
    EXPECT_EQ(t.LastInsertId(), 7);
}

TEST_F(StorageOrderTest, AFieldAddedLaterIsStoredAfterTheLargeOnesUntilTheRebuild)
{
    makeMixed();
    Database db("MixDb", "TST");
    db.Open();
    // The added field is stored at the end, after the large ones, which makes the order stale.
    db.ExecSQL("ALTER TABLE Mixed ADD FLAG INTEGER");
    EXPECT_EQ(orvotest::storedColumnOrder(path()), "ID,NAME,AGE,NOTE,PIC,FLAG");
    EXPECT_FALSE(StorageOrderCurrent(path()));
    db.ExecSQL("UPDATE Mixed SET FLAG = ID * 10");
    const QList<QVariantList> before = tableRows();
    ASSERT_TRUE(RebuildStorageOrder(path()));
    // The rebuild moves FLAG in with the small fields, ahead of NOTE and PIC.
    EXPECT_EQ(orvotest::storedColumnOrder(path()), "ID,NAME,AGE,FLAG,NOTE,PIC");
    EXPECT_EQ(tableRows(), before);
    // FLAG was set to ID*10, so the first row has 10.
    EXPECT_EQ(before[0].last(), QVariant(10LL));
}

TEST_F(StorageOrderTest, ATableInUseIsLeftAsItIs)
{
    makeMixed();
    ASSERT_TRUE(orvotest::rewriteInFieldOrder(path()));
    const QList<QVariantList> before = tableRows();
    {
        // An open cursor in this process makes the rebuild refuse with FileBusy. A lock held by
        // another program, below, gives FileLocked instead.
        Table open("TST", "Mixed.DB");
        open.Open();
        try {
            RebuildStorageOrder(path());
            ADD_FAILURE() << "rebuilt an open table";
        } catch (const EngineError& e) {
            EXPECT_EQ(e.ErrorCode(), Err::FileBusy);
        }
    }
    const QString helper = helperPath();
    // The part with another program needs the helper executable, so it is skipped when the helper
    // is missing.
    if (helper.isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    QProcess other;
    const QString go = tmp.path() + "/go";
    other.start(helper, {"hold", folder, "Mixed.DB", "W", go});
    ASSERT_TRUE(other.waitForReadyRead(10000));
    try {
        RebuildStorageOrder(path());
        ADD_FAILURE() << "rebuilt a table another program uses";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::FileLocked);
    }
    // Creating the go file tells the helper to drop its write lock and exit.
    QFile(go).open(QIODevice::WriteOnly);
    ASSERT_TRUE(other.waitForFinished(10000));
    // Both refused rebuilds leave the old layout and the rows untouched, with no temporary file,
    // and a later rebuild still succeeds.
    EXPECT_EQ(orvotest::storedColumnOrder(path()), "ID,NOTE,NAME,PIC,AGE");
    EXPECT_EQ(tableRows(), before);
    EXPECT_FALSE(QFile::exists(path() + ".reorder"));
    EXPECT_TRUE(RebuildStorageOrder(path()));
    EXPECT_EQ(tableRows(), before);
}
