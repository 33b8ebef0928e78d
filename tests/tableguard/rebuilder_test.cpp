// The alias-wide check: table list, index comparison with the structure backups, repairs,
// progress events, and a move that cannot be completed.
#include "Fixture.h"

#include <tableguard/Salvage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QCoreApplication>

using namespace tgtest;

namespace {

struct Progress {
    QString name;
    int no, count;
    bool reb;
    bool operator==(const Progress&) const = default;
};

class RebuilderTest : public GuardFixture {
protected:
    std::unique_ptr<tableguard::TRebuilder> makeRebuilder() {
        auto r = std::make_unique<tableguard::TRebuilder>();
        r->ProtectedAlias = "TGDATA";
        r->BackUpStrAlias = "TGBAK";
        r->ErrorLogFile = logFile();
        r->OnNextTableTest = [this](const QString& n, int no, int count, bool reb) { progress_ << Progress{n, no, count, reb}; };
        return r;
    }
    QList<Progress> progress_;
};

TEST_F(RebuilderTest, ScansTheFolderSkippingWorkTablesAndEmptiesTheListAfterwards) {
    createPatient(file(data(), "Patient.DB"), 5);
    createPatient(file(data(), "FIX_BAK.DB"), 1);
    createPatient(file(data(), "_PROBLEM.DB"), 1);
    createPatient(file(bak(), "Patient.DB"), 0);
    auto r = makeRebuilder();
    QStringList tested;
    r->OnStartTest = [&](dbe::Table* t) { tested << t->TableName(); };
    EXPECT_FALSE(r->CheckAlias());
    EXPECT_EQ(tested, QStringList({"Patient.DB"}));
    EXPECT_TRUE(r->TableNameList().isEmpty());
    EXPECT_EQ(progress_, (QList<Progress>{{"Patient.DB", 1, 1, false}, {"", 1, 1, false}}));
    EXPECT_FALSE(QFileInfo::exists(logFile()));
}

TEST_F(RebuilderTest, HostListIsCheckedInOrderAndKept) {
    createPatient(file(data(), "B.DB"), 1);
    createPatient(file(data(), "A.DB"), 1);
    createPatient(file(data(), "C.DB"), 1);
    auto r = makeRebuilder();
    r->setTableNameList({"C.DB", "A.DB"});
    QStringList tested;
    r->OnEndTest = [&](dbe::Table* t) { tested << t->TableName(); };
    r->CheckAlias();
    EXPECT_EQ(tested, QStringList({"C.DB", "A.DB"}));
    EXPECT_EQ(r->TableNameList(), QStringList({"C.DB", "A.DB"}));
    EXPECT_EQ(progress_.last(), (Progress{"", 2, 2, false}));
}

// The data module checks the structure backups against the tables in use: a table in use
// that cannot be read is its own guard's to repair; the sound backup table is left alone.
TEST_F(RebuilderTest, ACounterpartThatCannotBeReadLeavesTheSoundTableAlone) {
    createPatient(file(data(), "Patient.DB"), 0);
    createPatient(file(bak(), "Patient.DB"), 300);
    truncateTo(file(bak(), "Patient.DB"), 0.4);
    const QByteArray before = bytes(file(data(), "Patient.DB"));
    auto r = makeRebuilder();
    int repairs = 0;
    r->OnStartRebuild = [&](dbe::Table*, bool&) { ++repairs; };
    r->CheckAlias();
    EXPECT_EQ(repairs, 0);
    EXPECT_FALSE(r->LastRepair().ran);
    EXPECT_EQ(bytes(file(data(), "Patient.DB")), before);
    EXPECT_EQ(progress_, (QList<Progress>{{"Patient.DB", 1, 1, false}, {"", 1, 1, false}}));
    const QString text = log(logFile());
    EXPECT_TRUE(text.contains("Other Info: Index structure of Patient.DB not compared: its structure backup cannot be read"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("successully repaired"));
}

TEST_F(RebuilderTest, MissingSecondaryIndexIsFoundAndRepairedWithoutLosingRows) {
    createPatient(file(data(), "Patient.DB"), 400, /*withNomIndex=*/false);
    createPatient(file(bak(), "Patient.DB"), 0, /*withNomIndex=*/true);
    const Rows before = readAll(data(), "Patient.DB");
    auto r = makeRebuilder();
    QList<bool> ends;
    r->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    r->CheckAlias();

    EXPECT_EQ(ends, QList<bool>{true});
    EXPECT_EQ(progress_, (QList<Progress>{{"Patient.DB", 1, 1, false},
                                          {"Patient.DB", 1, 1, true},
                                          {"Patient.DB", 1, 1, false},
                                          {"", 1, 1, false}}));
    EXPECT_EQ(readAll(data(), "Patient.DB"), before);
    dbe::Table t("TGDATA", "Patient.DB");
    t.UpdateIndexDefs();
    backup_.UpdateIndexDefs();
    EXPECT_EQ(t.IndexDefs, backup_.IndexDefs);
    EXPECT_FALSE(QFileInfo::exists(file(data(), "FIX_BAK.DB")));
    ASSERT_EQ(damagedCopies(data()).size(), 1);
    const QString text = log(logFile());
    EXPECT_TRUE(text.contains(QString(42, '*') + "\r\nMessage: Patient.DB has difference in the index structure with "
                              "BackUpStructure\r\nOther Info: There are more indexes in BackUpStruc than in the "
                              "ProtectedTable\r\nCalling procedure: CheckAlias\r\nLog Date and time: 13/12/2026 08:30:15\r\n\r\n"));
    EXPECT_TRUE(text.contains("Calling procedure: RepairTable called by CheckAlias\r\n"));

    // A second pass finds nothing more to do.
    progress_.clear();
    r->CheckAlias();
    EXPECT_EQ(progress_.size(), 2);
}

// With a stamp file, a table unchanged since its last clean check is not checked again; one
// that changed afterwards (damaged) is checked and repaired, and checked again after its repair
// until a check finds it clean.
TEST_F(RebuilderTest, OnlyTablesChangedSinceTheirCleanCheckAreCheckedAgain) {
    for (const char* name : {"A.DB", "B.DB"}) {
        createPatient(file(data(), name), 300);
        createPatient(file(bak(), name), 0);
    }
    auto r = makeRebuilder();
    r->CheckStampFile = root() + "/BACKCHECK.STP";
    int repairs = 0;
    // (a repair of a cut table reports the rows of the pages cut off as lost)
    r->OnEndRebuild = [&](dbe::Table*, bool) { ++repairs; };
    struct Pass { QStringList checked; int repairs; };
    const auto pass = [&] {
        repairs = 0;
        progress_.clear();
        r->CheckAlias();
        EXPECT_EQ(progress_.last(), (Progress{"", 2, 2, false}));   // progress of every table all the same
        return Pass{r->CheckedTables(), repairs};
    };
    const auto expect = [](const Pass& p, const QStringList& checked, int repairs, const char* when) {
        EXPECT_EQ(p.checked, checked) << when;
        EXPECT_EQ(p.repairs, repairs) << when;
    };

    expect(pass(), {"A.DB", "B.DB"}, 0, "first pass");
    expect(pass(), {}, 0, "nothing changed");
    truncateTo(file(data(), "A.DB"), 0.4);
    expect(pass(), {"A.DB"}, 1, "A damaged after its clean check");
    expect(pass(), {"A.DB"}, 0, "A repaired at the pass before");
    expect(pass(), {}, 0, "A clean again");
    // The structure it is compared with changed (an upgrade, a repair there): checked again.
    QFile::remove(file(bak(), "B.DB"));
    createPatient(file(bak(), "B.DB"), 0, false);
    expect(pass(), {"B.DB"}, 1, "B's counterpart lost an index");
    expect(pass(), {"B.DB"}, 0, "B repaired at the pass before");
    expect(pass(), {}, 0, "B clean again");

    // Stamps of another folder say nothing of this one.
    r->ProtectedAlias = "TGBAK";
    r->BackUpStrAlias.clear();
    expect(pass(), {"A.DB", "B.DB"}, 0, "another folder");

    // Without a stamp file every table is checked at every pass.
    r->ProtectedAlias = "TGDATA";
    r->CheckStampFile.clear();
    expect(pass(), {"A.DB", "B.DB"}, 0, "no stamp file");
}

TEST_F(RebuilderTest, IndexComparisonTexts) {
    struct Case {
        QList<dbe::IndexDef> backup, table;
        QString text;
    };
    const dbe::IndexDef primary("", "ID", dbe::ixPrimary | dbe::ixUnique);
    const QList<Case> cases = {
        {{primary}, {primary, dbe::IndexDef("X", "NOM", 0)}, "There are more indexes in ProtectedTable than in the BackUpStruc"},
        {{primary, dbe::IndexDef("X", "NOM", 0)}, {primary, dbe::IndexDef("Y", "NOM", 0)},
         "Index X has no corresponding index in the protected table"},
        {{primary, dbe::IndexDef("X", "NOM", 0)}, {primary, dbe::IndexDef("x", "NOM", dbe::ixCaseInsensitive)},
         "Index X has different options set in the protected table"},
        {{primary, dbe::IndexDef("X", "NOM", 0)}, {primary, dbe::IndexDef("X", "MEMO", 0)},
         "Index X contains different fields in the protected table"},
    };
    for (const Case& c : cases) {
        QFile::remove(logFile());
        for (const auto& [path, defs] : {std::pair{file(bak(), "T.DB"), c.backup}, std::pair{file(data(), "T.DB"), c.table}}) {
            dbe::Table t(QFileInfo(path).absolutePath(), "T.DB");
            t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::AutoInc), dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                           dbe::FieldDef("MEMO", dbe::FieldType::String, 40)};
            t.IndexDefs = defs;
            t.CreateTable();
        }
        tableguard::TRebuilder r;
        r.ErrorLogFile = logFile();
        dbe::Table b(bak(), "T.DB"), t(data(), "T.DB");
        EXPECT_FALSE(r.CompareIndexes(&b, &t));
        EXPECT_TRUE(log(logFile()).contains("Other Info: " + c.text + "\r\n")) << c.text.toStdString();
    }
}

class MoveTest : public RebuilderTest, public ::testing::WithParamInterface<bool> {};

// The backup's primary key is NOM, which the table's rows repeat: not every row can go into
// the work table. The row refused goes to the problem table beside the table, so nothing
// readable is left behind: with or without IsKillData the table is rebuilt from the rows that
// moved, the damaged file is kept, and the log says that not every row came back.
TEST_P(MoveTest, RowsThatCannotAllMove) {
    const bool killData = GetParam();
    createPatient(file(data(), "Patient.DB"), 50);
    {
        tableguard::RawTableWriter w;
        ASSERT_TRUE(w.open(file(data(), "Patient.DB"), {"NOM", "MEMO"}));
        ASSERT_TRUE(w.write({"Patient 1", "duplicate"}));
        ASSERT_TRUE(w.commit());
    }
    {
        dbe::Table t(bak(), "Patient.DB");
        t.FieldDefs = {dbe::FieldDef("ID", dbe::FieldType::Integer), dbe::FieldDef("NOM", dbe::FieldType::String, 40),
                       dbe::FieldDef("MEMO", dbe::FieldType::String, 250)};
        t.IndexDefs = {dbe::IndexDef("", "NOM", dbe::ixPrimary | dbe::ixUnique)};
        t.CreateTable();
    }
    const QString path = file(data(), "Patient.DB");
    const QByteArray original = bytes(path);
    auto r = makeRebuilder();
    r->IsKillData = killData;
    QList<bool> ends;
    r->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    r->CheckAlias();
    const QString text = log(logFile());
    (void)killData;
    EXPECT_EQ(ends, QList<bool>{false});
    EXPECT_EQ(readAll(data(), "Patient.DB").size(), 50);
    EXPECT_FALSE(QFileInfo::exists(file(data(), "FIX_BAK.DB")));
    ASSERT_EQ(damagedCopies(data()).size(), 1);
    EXPECT_EQ(bytes(file(data(), damagedCopies(data()).first())), original);
    EXPECT_TRUE(text.contains("Info: Table Patient.DB rebuilt, but not every record could be rescued: 50 rows rescued "
                              "(0 of them read page by page), 1 records set aside in the problem table, 0 records "
                              "could not be decoded, 0 pages could not be read. The damaged file is kept as "))
        << text.toStdString();
    EXPECT_TRUE(text.contains(", the records set aside are in _PROBLEM.DB\r\n"));
    EXPECT_FALSE(text.contains("successully repaired"));
    dbe::Table problem(data(), "_PROBLEM.DB");
    problem.Open();
    ASSERT_EQ(problem.RecordCount(), 1);
    EXPECT_EQ(problem.FieldByName("NOM")->AsString(), "Patient 1");
    EXPECT_EQ(problem.FieldByName("MEMO")->AsString(), "duplicate");
    EXPECT_EQ(problem.FieldByName("PROBLEM_ROWID")->AsInteger(), 51);
    problem.Close();
}
INSTANTIATE_TEST_SUITE_P(KillData, MoveTest, ::testing::Bool());

TEST_F(RebuilderTest, DamagedTableIsRepairedWithTheUtilityAndVerifiedByIt) {
    useTUtil(true);
    createPatient(file(data(), "Patient.DB"), 1200);
    createPatient(file(bak(), "Patient.DB"), 0);
    const QString path = file(data(), "Patient.DB");
    truncateTo(path, 0.7);
    const Rows before = readableById(path, 1200);
    auto r = makeRebuilder();
    r->TUtilDLLinstalled = true;
    r->UseTUtilForRepair = true;
    r->UseTUtilForTest = true;
    QList<bool> ends;
    r->OnEndRebuild = [&](dbe::Table*, bool ok) { ends << ok; };
    r->CheckAlias();
    EXPECT_EQ(ends, QList<bool>{false});  // the rows of the pages cut off are gone
    const Rows after = readAll(data(), "Patient.DB");
    for (auto it = before.begin(); it != before.end(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value());
    EXPECT_TRUE(log(logFile()).contains("Calling procedure: TUtilRepair called by RepairTable called by CheckAlias\r\n"));
    EXPECT_TRUE(progress_.contains(Progress{"Patient.DB", 1, 1, true}));
    EXPECT_EQ(progress_.last(), (Progress{"", 1, 1, false}));
}

TEST_F(RebuilderTest, LockRefusalTextNamesTheEngineLockFiles) {
    createPatient(file(data(), "Patient.DB"), 3);
    createPatient(file(bak(), "Patient.DB"), 0);
    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + "/tableguard_lockholder", {data(), "Patient.DB"});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_EQ(holder.readLine().trimmed(), QByteArray("locked"));
    auto r = makeRebuilder();
    int ended = 0;
    r->OnEndRebuild = [&](dbe::Table*, bool) { ++ended; };
    dialogs_.expect(orvo::platform::mrIgnore);
    r->CheckAlias();
    holder.closeWriteChannel();
    holder.waitForFinished(5000);
    ASSERT_EQ(dialogs_.shown().size(), 1);
    EXPECT_EQ(dialogs_.shown()[0].text,
              "Error: Cannot lock the table :Patient.DB for repair.  This repair function requires exclusive access to "
              "this file.  If you want the repair function to continue, you should ask all other users of this program "
              "to temporarily shut down and then press the retry button.  If that doesn`t work, you may have to shut "
              "down this program and delete the lock file .Patient.DB.lck (the hidden .<table file>.lck files) from the "
              "directory with the damaged table.  Otherwise press the ignore button to skip repair and continue.");
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(readAll(data(), "Patient.DB").size(), 3);
}

} // namespace

// A table of the checked alias that lacks a field of the table it is compared with (an upgrade
// gave that one a field) is given it, its rows kept, with a field-structure record; the stamp of
// its clean check holds the field list of its counterpart, so a field added there later has it
// checked and given that field too.
TEST_F(RebuilderTest, ATableLackingAFieldOfItsCounterpartIsGivenItWithItsRows) {
    createPatient(file(data(), "Patient.DB"), 40);
    createPatient(file(bak(), "Patient.DB"), 0);
    {
        dbe::Table t("TGBAK", "Patient.DB");
        t.AddFields({dbe::FieldDef("ZIPPED", dbe::FieldType::Integer)});
    }
    const Rows before = readAll(data(), "Patient.DB");
    auto r = makeRebuilder();
    r->CheckStampFile = root() + "/BACKCHECK.STP";
    int repairs = 0;
    r->OnEndRebuild = [&](dbe::Table*, bool) { ++repairs; };
    r->CheckAlias();

    auto fieldsOf = [](const QString& alias) {
        dbe::Table t(alias, "Patient.DB");
        t.UpdateFieldDefs();
        QStringList names;
        for (const dbe::FieldDef& f : t.FieldDefs)
            names << f.Name;
        return names;
    };
    EXPECT_EQ(fieldsOf("TGDATA"), (QStringList{"ID", "NOM", "MEMO", "ZIPPED"}));
    EXPECT_EQ(readAll(data(), "Patient.DB"), before);
    EXPECT_EQ(repairs, 0);   // the rows stay in place: no rebuild
    EXPECT_EQ(progress_, (QList<Progress>{{"Patient.DB", 1, 1, false},
                                          {"Patient.DB", 1, 1, true},
                                          {"Patient.DB", 1, 1, false},
                                          {"", 1, 1, false}}));
    const QString text = log(logFile());
    EXPECT_TRUE(text.contains("Message: Patient.DB has difference in the field structure with BackUpStructure\r\n"
                              "Other Info: Fields ZIPPED have no corresponding field in the protected table\r\n"
                              "Calling procedure: CheckAlias\r\n"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Info: Table Patient.DB brought to the structure of its structure backup: field ZIPPED added\r\n"))
        << text.toStdString();

    r->CheckAlias();   // clean now: its stamp is kept
    EXPECT_EQ(r->CheckedTables(), QStringList{"Patient.DB"});
    r->CheckAlias();
    EXPECT_EQ(r->CheckedTables(), QStringList{});
    {
        dbe::Table t("TGBAK", "Patient.DB");
        t.AddFields({dbe::FieldDef("FLAG1", dbe::FieldType::Integer)});
    }
    r->CheckAlias();
    EXPECT_EQ(r->CheckedTables(), QStringList{"Patient.DB"});
    EXPECT_EQ(fieldsOf("TGDATA"), (QStringList{"ID", "NOM", "MEMO", "ZIPPED", "FLAG1"}));
}
