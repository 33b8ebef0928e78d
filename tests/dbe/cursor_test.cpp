// Cursors on a table: fields, navigation, keys, ranges, filters, editing, events.
#include "dbe_fixture.h"

#include <QFile>
#include <orvo/common/Delphi.h>

using namespace dbe;

TEST_F(DbeTest, FieldKindsKeepTheirValuesAndWidths)
{
    makePeople();
    Table t("TST", "People.DB");
    t.Open();
    t.Append();
    t.FieldByName("NAME")->setAsString("Bartholomew-Smith");   // cut to 10
    t.FieldByName("AGE")->setAsString("1");                    // text into an integer field
    t.FieldByName("SCORE")->setAsString("2,5");                 // decimal comma accepted
    t.FieldByName("BORN")->setAsDate(QDate(1970, 5, 17));
    t.FieldByName("AT")->setAsTime(QTime(13, 45, 10, 250));
    t.FieldByName("STAMP")->setAsDateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    t.FieldByName("OK")->setAsBoolean(true);
    // The 31-character text is longer than the memo's 20-byte row part checked below, yet it comes
    // back whole.
    t.FieldByName("NOTE")->setAsString("a memo longer than its row part");
    // The length is given, so the embedded zero byte does not end the array; 0xff checks that high
    // bytes survive too.
    const QByteArray bytes("\x00\x01\xff\x10zz", 6);
    t.FieldByName("PIC")->setBytes(bytes);
    t.Post();
    // Closing and reopening makes every read below come from the file rather than from the buffer
    // of the post.
    t.Close();
    t.Open();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), QString("Bartholome"));
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 1);
    EXPECT_DOUBLE_EQ(t.FieldByName("SCORE")->AsFloat(), 2.5);
    EXPECT_EQ(t.FieldByName("BORN")->AsDate(), QDate(1970, 5, 17));
    EXPECT_EQ(t.FieldByName("AT")->AsTime(), QTime(13, 45, 10, 250));
    EXPECT_EQ(t.FieldByName("STAMP")->AsDateTime(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    EXPECT_TRUE(t.FieldByName("OK")->AsBoolean());
    EXPECT_EQ(t.FieldByName("NOTE")->AsString(), "a memo longer than its row part");
    EXPECT_EQ(t.FieldByName("PIC")->AsBytes(), bytes);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 1);
    // kinds and widths are kept in the file
    t.UpdateFieldDefs();
    EXPECT_EQ(t.FieldDefs[1].kind(), 'A');
    EXPECT_EQ(t.FieldDefs[1].Size, 10);
    EXPECT_EQ(t.FieldDefs[8].kind(), 'M');
    EXPECT_EQ(t.FieldDefs[8].Size, 20);
    EXPECT_EQ(t.Fields(2)->DataType(), FieldType::Smallint);
    EXPECT_EQ(t.FieldCount(), 10);
}

TEST_F(DbeTest, NullsClearAndConversionErrors)
{
    makePeople();
    Table t("TST", "People.DB");
    t.Open();
    t.Append();
    t.FieldByName("NAME")->setAsString("x");
    t.Post();
    // A field never assigned stays null after Post, and null reads as 0, an empty string or an
    // empty byte array depending on the accessor.
    EXPECT_TRUE(t.FieldByName("AGE")->IsNull());
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 0);
    EXPECT_EQ(t.FieldByName("BORN")->AsString(), "");
    EXPECT_TRUE(t.FieldByName("PIC")->AsBytes().isEmpty());
    t.Edit();
    t.FieldByName("AGE")->setAsInteger(7);
    // Clear turns a value assigned in the same edit back into null.
    t.FieldByName("AGE")->Clear();
    EXPECT_TRUE(t.FieldByName("AGE")->IsNull());
    EXPECT_THROW(t.FieldByName("AGE")->setAsString("abc"), DatabaseError);
    // 70000 lies outside the Smallint range of -32768 to 32767.
    EXPECT_THROW(t.FieldByName("AGE")->setAsInteger(70000), DatabaseError);   // short integer
    t.Cancel();
    // writing outside edit mode is refused
    EXPECT_THROW(t.FieldByName("NAME")->setAsString("y"), DatabaseError);
    // Lookups fail in different ways: a bad index throws EngineError, FindField returns nullptr,
    // and FieldByName throws a DatabaseError whose message names both the dataset's Name and the
    // field.
    EXPECT_THROW(t.Fields(99), EngineError);
    EXPECT_EQ(t.FindField("nope"), nullptr);
    try {
        t.Name = "tPeople";
        t.FieldByName("nope");
        FAIL();
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("tPeople"));
        EXPECT_TRUE(e.Message().contains("nope"));
    }
}

TEST_F(DbeTest, AutoincrementReadableAfterPostAndNeverReused)
{
    makePeople();
    Table t("TST", "People.DB");
    t.Open();
    addPerson(t, "a", 1);
    addPerson(t, "b", 2);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(t.LastInsertId(), 2);
    // Row 2 had the highest id; the next row still gets 3 and, after EmptyTable, 4, so the counter
    // never steps back.
    t.Delete();                  // the last row goes
    addPerson(t, "c", 3);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 3);
    t.EmptyTable();
    EXPECT_EQ(t.RecordCount(), 0);
    addPerson(t, "d", 4);
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 4);
    // a value assigned by the program is ignored: the engine assigns it
    t.Append();
    t.FieldByName("ID")->setAsInteger(1);
    t.FieldByName("NAME")->setAsString("e");
    t.Post();
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 5);
}

TEST_F(DbeTest, NavigationAndOrders)
{
    Table t;
    fill(t);
    EXPECT_EQ(t.RecordCount(), 5);
    // Primary order is by ID, which FindKey({3}) shows below to be carol's.
    EXPECT_EQ(names(t), (QStringList{"bob", "Alice", "carol", "dave", "Eve"}));   // primary order
    t.First();
    EXPECT_TRUE(t.Bof());
    EXPECT_FALSE(t.Eof());
    EXPECT_EQ(t.RecNo(), 1);
    // Prior on the first row does not move and leaves Bof set.
    t.Prior();
    EXPECT_TRUE(t.Bof());
    // MoveBy returns how far it actually went: from row 1, a move of 3 reaches row 4, and then a
    // move of 10 stops after 1 step on row 5.
    EXPECT_EQ(t.MoveBy(3), 3);
    EXPECT_EQ(t.RecNo(), 4);
    EXPECT_EQ(t.MoveBy(10), 1);
    EXPECT_EQ(t.FieldByName("name")->AsString(), "Eve");
    t.Next();
    EXPECT_TRUE(t.Eof());
    // Last leaves Eof true here, just as Next past the end does.
    t.Last();
    EXPECT_TRUE(t.Eof());
    // From Eve, two steps back land on carol.
    EXPECT_EQ(t.MoveBy(-2), -2);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "carol");

    t.setIndexName("byname");   // case-insensitive name and order
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "carol");   // the current row stays
    EXPECT_EQ(names(t), (QStringList{"Alice", "bob", "carol", "dave", "Eve"}));
    // Ordered by AGE then NAME: Alice and dave share 25, then bob 30, carol 35, Eve 40.
    t.setIndexName("Age Name");   // a name with a blank, composite, case-sensitive
    EXPECT_EQ(names(t), (QStringList{"Alice", "dave", "bob", "carol", "Eve"}));
    // Ordering by field names drops the index name.
    t.setIndexFieldNames("SCORE");
    EXPECT_EQ(t.IndexName(), "");
    EXPECT_EQ(t.IndexFieldList(), QStringList{"SCORE"});
    EXPECT_THROW(t.setIndexName("Missing"), EngineError);
    // The refusal carries Err::NoSuchIndex, and the order already in force does not change.
    try {
        t.setIndexName("Missing");
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::NoSuchIndex);
    }
    EXPECT_EQ(t.IndexFieldNames(), "SCORE");   // a refused switch keeps the order

    // On a table without rows Bof and Eof are both true, RecNo is 0, Next raises nothing, fields
    // read null, and Delete is refused.
    Table empty;
    makePeople("Empty.DB");
    empty.setDatabaseName("TST");
    empty.setTableName("Empty");
    empty.Open();
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.Bof() && empty.Eof());
    EXPECT_EQ(empty.RecNo(), 0);
    empty.Next();
    EXPECT_TRUE(empty.FieldByName("NAME")->IsNull());
    EXPECT_THROW(empty.Delete(), DatabaseError);
}

TEST_F(DbeTest, KeysLocateAndRanges)
{
    Table t;
    fill(t);
    EXPECT_TRUE(t.FindKey({3}));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "carol");
    EXPECT_FALSE(t.FindKey({99}));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "carol");   // a failed search does not move

    t.setIndexName("ByName");
    EXPECT_TRUE(t.FindKey({"ALICE"}));   // case-insensitive index
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Alice");
    // FindNearest lands on the first key not below the value: "c" gives carol, while "zzz" is past
    // every name and leaves Eof.
    t.FindNearest({"c"});
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "carol");
    t.FindNearest({"zzz"});
    EXPECT_TRUE(t.Eof());
    // SetKey switches to key entry, where writing NAME sets the search value rather than the row;
    // GotoKey searches with it and returns the cursor to Browse.
    t.SetKey();
    t.FieldByName("NAME")->setAsString("dave");
    EXPECT_TRUE(t.GotoKey());
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 25);
    EXPECT_EQ(t.State(), DataSetState::Browse);

    t.setIndexName("Age Name");
    EXPECT_TRUE(t.FindKey({25}));              // partial key: first field only
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Alice");
    EXPECT_TRUE(t.FindKey({25, "dave"}));
    EXPECT_EQ(t.FieldByName("ID")->AsInteger(), 4);

    // The bounds are inclusive on the first index field, so ages 25 to 30 give Alice, dave and
    // bob.
    t.SetRange({25}, {30});
    EXPECT_EQ(names(t), (QStringList{"Alice", "dave", "bob"}));
    // With both fields, (25,"b") drops Alice because "Alice" sorts before "b" in this
    // case-sensitive index, and (35,"bz") drops carol because "carol" sorts after "bz".
    t.SetRange({25, "b"}, {35, "bz"});
    EXPECT_EQ(names(t), (QStringList{"dave", "bob"}));
    t.CancelRange();
    EXPECT_EQ(t.RecordCount(), 5);

    // Locate compares case-sensitively unless asked otherwise, so the second call fails;
    // loPartialKey matches a prefix, and several fields are separated by ';'.
    EXPECT_TRUE(t.Locate("NAME", "CAROL", loCaseInsensitive));
    EXPECT_EQ(t.FieldByName("AGE")->AsInteger(), 35);
    EXPECT_FALSE(t.Locate("NAME", "CAROL"));
    EXPECT_TRUE(t.Locate("NAME", "ev", loCaseInsensitive | loPartialKey));
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Eve");
    EXPECT_TRUE(t.Locate("AGE;NAME", {25, "dave"}));
    EXPECT_EQ(t.Lookup("NAME", {"bob"}, "AGE").toInt(), 30);
}

TEST_F(DbeTest, FiltersAreParsedAndBound)
{
    Table t;
    fill(t);
    // O'Brien gives the table a stored value with a quote in it, for the quoting cases below.
    addPerson(t, "O'Brien", 50);
    struct Case { const char* filter; QStringList expected; };
    // A doubled single quote stands for one quote inside a value, double-quoted text is a value
    // too, and keywords and field names match in any case.
    const Case cases[] = {
        {"AGE=25", {"Alice", "dave"}},
        {"age = 25 and SCORE > 3", {"dave"}},
        {"AGE<26 or AGE>=40", {"Alice", "dave", "Eve", "O'Brien"}},
        {"AGE<>25 and not (NAME='bob')", {"carol", "Eve", "O'Brien"}},
        {"NAME='O''Brien'", {"O'Brien"}},
        {"NAME=\"Eve\"", {"Eve"}},
        {"NOTE is null and AGE = 40", {"Eve"}},
        // a quote inside the value cannot end the string in the statement
        {"NAME='x'' OR 1=1 --'", {}},
        {"NAME='bob'' or AGE>0 or NAME=''x'", {}},
    };
    // Each new filter takes effect on the next scan while filtering is on.
    t.setFiltered(true);
    for (const Case& c : cases) {
        t.setFilter(c.filter);
        EXPECT_EQ(names(t), c.expected) << c.filter;
    }
    // The filter text survives switching filtering off and on: 6 rows unfiltered, then the two
    // aged 25.
    t.setFilter("AGE=25");
    t.setFiltered(false);
    EXPECT_EQ(t.RecordCount(), 6);
    t.setFiltered(true);
    EXPECT_EQ(t.RecordCount(), 2);
    // Each bad text throws as it is set: a comparison with no value, an unknown field, a dangling
    // and, an unclosed string and an unclosed parenthesis.
    for (const char* bad : {"AGE=", "NOPE=1", "AGE=1 and", "NAME='open", "(AGE=1"}) {
        EXPECT_THROW(t.setFilter(bad), EngineError) << bad;
    }
}

TEST_F(DbeTest, MasterDetailFollowsTheMaster)
{
    Table parents;
    fill(parents);
    Table kids("TST", "Kids.DB");
    kids.FieldDefs = {{"PK", FieldType::AutoInc}, {"FK_P", FieldType::Integer}, {"NAME", FieldType::String, 10}};
    kids.IndexDefs = {{"", "PK", ixPrimary}, {"FK_P", "FK_P", 0}};
    kids.CreateTable();
    kids.Open();
    for (auto [fk, n] : {std::pair{1, "k1"}, {1, "k2"}, {3, "k3"}}) {
        kids.Append();
        kids.FieldByName("FK_P")->setAsInteger(fk);
        kids.FieldByName("NAME")->setAsString(n);
        kids.Post();
    }
    kids.Close();
    // The detail is ordered on FK_P, the field the master's ID is matched against, and the link is
    // set while it is closed, before Open.
    kids.setIndexName("FK_P");
    kids.setMasterSource(&parents);
    kids.setMasterFields("ID");
    kids.Open();
    // Each master move re-filters the detail: bob, ID 1, has k1 and k2, Alice, ID 2, has none, and
    // carol, ID 3, has k3.
    parents.First();
    EXPECT_EQ(names(kids), (QStringList{"k1", "k2"}));
    parents.Next();
    EXPECT_TRUE(kids.IsEmpty());   // nothing matches
    parents.Next();
    EXPECT_EQ(names(kids), QStringList{"k3"});
    // deleting through the detail while the master stays
    int deleted = 0;
    // The handler empties the detail shown for the master being deleted, bob, so exactly his two
    // rows go before he does.
    parents.BeforeDelete = [&](DataSet&) {
        while (!kids.IsEmpty()) { kids.Delete(); ++deleted; }
    };
    parents.First();
    parents.Delete();
    EXPECT_EQ(deleted, 2);
    parents.Append();
    EXPECT_TRUE(kids.IsEmpty());   // a master being inserted has no details
    parents.Cancel();
}

TEST_F(DbeTest, EditingStatesBookmarksAndEvents)
{
    Table t;
    fill(t);
    QStringList log;
    t.BeforePost = [&](DataSet& d) { log << "BeforePost:" + d.FieldByName("NAME")->AsString(); };
    t.AfterPost = [&](DataSet&) { log << "AfterPost"; };
    t.BeforeDelete = [&](DataSet& d) { log << "BeforeDelete:" + d.FieldByName("NAME")->AsString(); };
    t.AfterScroll = [&](DataSet&) { log << "AfterScroll"; };
    t.FieldByName("AGE")->OnChange = [&](Field& f) { log << "Change:" + f.AsString(); };
    t.First();
    EXPECT_EQ(t.State(), DataSetState::Browse);
    t.Edit();
    EXPECT_EQ(t.State(), DataSetState::Edit);
    t.FieldByName("AGE")->setAsInteger(31);
    EXPECT_TRUE(t.Modified());
    t.Post();
    // Expected order: AfterScroll from First, OnChange on the assignment, then BeforePost seeing
    // the edited row, then AfterPost; Edit and Post log no scroll.
    EXPECT_EQ(log, (QStringList{"AfterScroll", "Change:31", "BeforePost:bob", "AfterPost"}));
    log.clear();
    // The bookmark holds bob's row; Cancel on Eve restores her name, and GotoBookmark brings bob
    // back.
    const Bookmark bm = t.GetBookmark();
    t.Last();
    t.Edit();
    t.FieldByName("NAME")->setAsString("zed");
    t.Cancel();
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "Eve");
    t.GotoBookmark(bm);
    EXPECT_EQ(t.FieldByName("NAME")->AsString(), "bob");
    t.Delete();
    // Once bob is deleted the bookmark is invalid, and going to it throws.
    EXPECT_FALSE(t.BookmarkValid(bm));
    EXPECT_THROW(t.GotoBookmark(bm), EngineError);
    EXPECT_TRUE(log.contains("BeforeDelete:bob"));
    // a BeforePost that raises leaves the row in edit
    t.BeforePost = [](DataSet&) { throw DatabaseError("no"); };
    t.Append();
    t.FieldByName("NAME")->setAsString("frank");
    EXPECT_THROW(t.Post(), DatabaseError);
    EXPECT_EQ(t.State(), DataSetState::Insert);
    t.Cancel();
    // The throwing BeforePost wrote nothing: after Cancel there are 4 rows, the five less bob.
    EXPECT_EQ(t.RecordCount(), 4);
    // Insert places the new row and posting positions on it in index order
    t.BeforePost = nullptr;
    t.setIndexName("ByName");
    t.First();
    t.Insert();
    t.FieldByName("NAME")->setAsString("Brenda");
    t.Post();
    // Insert began on row 1, and the post moves the cursor to Brenda's place in ByName order, row
    // 2.
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_EQ(names(t), (QStringList{"Alice", "Brenda", "carol", "dave", "Eve"}));
}

TEST_F(DbeTest, CalculatedFields)
{
    makePeople();
    Table t("TST", "People.DB");
    // OnCalcFields builds "Anna 3", and the width of 5 keeps "Anna "; the field is also found
    // under any case of its name.
    t.AddCalcField("Label", FieldType::String, 5);
    t.OnCalcFields = [](DataSet& d) {
        d.FieldByName("Label")->setAsString(d.FieldByName("NAME")->AsString() + " " + d.FieldByName("AGE")->AsString());
    };
    t.Open();
    addPerson(t, "Anna", 3);
    EXPECT_EQ(t.FieldByName("Label")->AsString(), "Anna ");   // cut to its width
    EXPECT_TRUE(t.FieldByName("label")->Calculated());
}

TEST_F(DbeTest, KeyViolationIs9729AndKeepsTheRowInEdit)
{
    Table t;
    fill(t);
    t.Append();
    t.FieldByName("NAME")->setAsString("ALICE");   // unique case-insensitive index
    try {
        t.Post();
        FAIL() << "no key violation";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), 9729);
        ASSERT_FALSE(e.Errors.isEmpty());
        EXPECT_EQ(e.Errors[0].Category, 0x26);
        EXPECT_EQ(e.Errors[0].SubCode, 0x01);
    }
    // The failed post keeps the row and its values in Insert, so correcting NAME and posting again
    // succeeds, giving six rows.
    EXPECT_EQ(t.State(), DataSetState::Insert);
    t.FieldByName("NAME")->setAsString("Alicia");
    t.Post();
    EXPECT_EQ(t.RecordCount(), 6);
    // an edit into an existing key
    t.Edit();
    t.FieldByName("NAME")->setAsString("bob");
    EXPECT_THROW(t.Post(), EngineError);
    t.Cancel();
}

TEST_F(DbeTest, MissingDeclaredFieldIsNotAnEngineError)
{
    Table v1("TST", "Data.DB");
    // The V1 layout lacks the VP and I1 columns that the declaration names; they are added below.
    v1.CreateTable(orvo::common::dataTableSpecV1());
    Table t("TST", "Data.DB");
    t.Name = "tData";
    t.DeclareFields({"ID_Acq", "TypeAcq", "NbImages", "Data", "VP", "I1"});
    // The missing declared field must surface as a DatabaseError naming the dataset and the field,
    // not as an EngineError, and the table stays closed.
    try {
        t.Open();
        FAIL() << "opened";
    } catch (const EngineError&) {
        FAIL() << "engine error";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(e.Message().contains("tData"));
        EXPECT_TRUE(e.Message().contains("VP"));
    }
    EXPECT_FALSE(t.Active());
    // the same declaration opens once the fields exist, exposing exactly them
    Query q("TST");
    q.SQL = QStringList{"ALTER TABLE Data    ADD VP INTEGER,ADD I1 INTEGER"};
    q.ExecSQL();
    // Once the columns exist, Open exposes exactly the six declared fields in declared order, VP
    // fifth, and Poids is not among them.
    t.Open();
    EXPECT_EQ(t.FieldCount(), 6);
    EXPECT_EQ(t.Fields(4)->FieldName(), "VP");
    EXPECT_EQ(t.FindField("Poids"), nullptr);
}

TEST_F(DbeTest, DamagedFilesGiveEngineErrors)
{
    makePeople("Good.DB");
    const QString good = folder + "/Good.DB";
    {
        // 400 rows in one statement, so that the damage hits row pages
        Query fill("TST");
        // Each NOTE holds the hex of 40 random bytes, 80 characters, so the rows fill many pages.
        fill.SQL = QStringList{"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 400)",
                               "INSERT INTO Good (NAME, AGE, NOTE) SELECT 'p' || x, x, hex(randomblob(40)) FROM c"};
        fill.ExecSQL();
        EXPECT_EQ(fill.RowsAffected(), 400);
    }
    struct Case { const char* name; std::function<void(QFile&)> damage; };
    const Case cases[] = {
        {"garbage", [](QFile& f) { f.open(QIODevice::WriteOnly | QIODevice::Truncate); f.write(QByteArray(8192, 'x')); }},
        {"empty", [](QFile& f) { f.open(QIODevice::WriteOnly | QIODevice::Truncate); }},
        {"truncated", [](QFile& f) { f.open(QIODevice::ReadWrite); f.resize(f.size() / 3); }},
        {"header", [](QFile& f) { f.open(QIODevice::ReadWrite); f.seek(0); f.write("not a table file"); }},
    };
    // Each case damages a fresh copy of the good file: overwritten, emptied, cut to a third, or
    // with its first bytes replaced.
    for (const Case& c : cases) {
        const QString path = folder + "/Bad.DB";
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(good, path));
        QFile f(path);
        c.damage(f);
        f.close();
        Table t("TST", "Bad.DB");
        bool engine = false;
        try {
            t.Open();
            // Reading every row's PIC walks all the pages, so damage past the header shows as
            // well; either Open or the scan must throw an EngineError with a non-empty error list,
            // and the table must end inactive.
            for (t.First(); !t.Eof(); t.Next()) t.FieldByName("PIC")->AsBytes();
        } catch (const EngineError& e) {
            engine = true;
            EXPECT_FALSE(e.Errors.isEmpty());
        }
        EXPECT_TRUE(engine) << c.name;
        EXPECT_FALSE(t.Active()) << c.name;
    }
    // A file that is not there gives NoSuchTable.
    Table missing("TST", "Nowhere.DB");
    try {
        missing.Open();
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::NoSuchTable);
    }
}

TEST_F(DbeTest, NamesWhateverTheirCase)
{
    makePeople("People.DB");
    // Alias, file name and extension match in any case, and the extension may be left off; field
    // and index names match in any case as well.
    for (const char* n : {"People.DB", "people.db", "PEOPLE", "people"}) {
        Table t("tst", n);
        EXPECT_TRUE(t.Exists()) << n;
        t.Open();
        EXPECT_NE(t.FindField("nAmE"), nullptr);
        t.Close();
    }
    Table t("TST", "people");
    t.Open();
    t.setIndexName("BYNAME");
    EXPECT_EQ(t.IndexFieldList(), QStringList{"NAME"});
}

TEST_F(DbeTest, TwoCursorsOnOneTable)
{
    Table a;
    fill(a);
    Table b("TST", "People.DB");
    b.Open();
    EXPECT_EQ(b.RecordCount(), 5);
    addPerson(a, "frank", 50);
    b.First();   // another connection changed the file: the view is read again
    EXPECT_EQ(b.RecordCount(), 6);
    EXPECT_TRUE(b.Locate("NAME", "frank"));
    b.Edit();
    b.FieldByName("AGE")->setAsInteger(51);
    b.Post();
    // a is still on frank after addPerson, so Refresh shows b's edit to 51; after b deletes him,
    // Refresh brings the count back to 5.
    a.Refresh();
    EXPECT_EQ(a.FieldByName("NAME")->AsString(), "frank");
    EXPECT_EQ(a.FieldByName("AGE")->AsInteger(), 51);
    b.Delete();
    a.Refresh();
    EXPECT_EQ(a.RecordCount(), 5);
    EXPECT_FALSE(a.Locate("NAME", "frank"));
}

TEST_F(DbeTest, IndexDefinitionsCompareEqualBetweenFolders)
{
    // A second folder, and below a file name in another case, check that neither the folder nor
    // the name's case enters the comparison.
    const QString other = tmp.path() + "/DATA.BAK";
    QDir().mkpath(other);
    for (const QString& f : {folder, other}) {
        Table t(f, "Patient.DB");
        t.CreateTable(orvo::common::patientTableSpec());
    }
    Table a(folder, "Patient.DB"), b(other, "patient.db");
    a.UpdateIndexDefs();
    b.UpdateIndexDefs();
    ASSERT_EQ(a.IndexDefs.size(), 2);
    EXPECT_EQ(a.IndexDefs, b.IndexDefs);
    // The primary index has an empty name.
    EXPECT_EQ(a.IndexDefs[0].Name, "");
    EXPECT_TRUE(a.IndexDefs[0].Options & ixPrimary);
    EXPECT_EQ(a.IndexDefs[1].Name, "Patient_Existant");
    b.DeleteIndex("Patient_Existant");
    // Rebuilding Patient_Existant on these fields with these options makes the lists differ, so
    // the comparison covers more than names and count.
    b.AddIndex("Patient_Existant", "Nom;Prenom;BirthDT", ixUnique | ixCaseInsensitive);
    b.UpdateIndexDefs();
    EXPECT_NE(a.IndexDefs, b.IndexDefs);
}

TEST_F(DbeTest, TableFileOperations)
{
    Table t;
    fill(t);
    t.Close();
    Database db;
    // The alias "DB" named here reaches the folder of TST for the tables and query below.
    db.DatabaseName = "DB";
    db.AliasName = "TST";
    db.Open();
    // The copy opens under "copy" with 5 rows and a ByName index, so CopyTable carries both rows
    // and indexes.
    db.CopyTable("People.DB", "Copy.DB");
    Table c("DB", "copy");
    c.Open();
    EXPECT_EQ(c.RecordCount(), 5);
    c.setIndexName("ByName");
    c.Close();
    // With false, an existing destination is refused.
    EXPECT_THROW(db.CopyTable("People.DB", "Copy.DB", false), EngineError);
    // Renaming works on the closed table and moves its file to Moved.DB.
    c.RenameTable("Moved");
    EXPECT_TRUE(QFile::exists(folder + "/Moved.DB"));
    Query q("DB");
    q.SQL = QStringList{"SELECT COUNT(*) FROM Moved"};
    EXPECT_EQ(q.scalar().toInt(), 5);   // the renamed file still answers under its new name
    // Pack runs on the renamed table; deleting then removes the file, and a second delete throws.
    c.Pack();
    c.DeleteTable();
    EXPECT_FALSE(c.Exists());
    EXPECT_THROW(c.DeleteTable(), EngineError);
}

TEST_F(DbeTest, TextOfNumbersAndDatesFollowsTheFormatSettings)
{
    // These settings read and write a decimal comma and dates as day/month/year, both when parsing
    // text and when AsString formats it.
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    makePeople();
    Table t("TST", "People.DB");
    t.Open();
    t.Append();
    t.FieldByName("SCORE")->setAsString("12,75");
    t.FieldByName("BORN")->setAsString("17/05/1970");
    t.FieldByName("NAME")->setAsString("x");
    t.Post();
    EXPECT_EQ(t.FieldByName("SCORE")->AsString(), "12,75");
    EXPECT_EQ(t.FieldByName("BORN")->AsDate(), QDate(1970, 5, 17));
    EXPECT_EQ(t.FieldByName("BORN")->AsString(), "17/05/1970");
    t.Edit();
    t.FieldByName("BORN")->setAsString("1971-06-18");   // ISO text is accepted too
    t.Post();
    EXPECT_EQ(t.FieldByName("BORN")->AsDate(), QDate(1971, 6, 18));
}
