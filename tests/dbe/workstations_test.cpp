// Two workstations on one data folder, each with its own engine in its own process: a post
// writes a row only while the file holds it as the cursor showed it when the edit began.
#include "dbe_fixture.h"

#include <QDateTime>
#include <QProcess>
#include <QThread>

using namespace dbe;

namespace {

class WorkstationsTest : public DbeTest {
protected:
    // The other workstation's engine: puts the row in edit, sets the field and posts; with go,
    // waits for that file between the two. Returns what it printed.
    QProcess* other(const QStringList& args)
    {
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(helperPath(), QStringList{"edit", folder, "People.DB"} + args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    QString finish(QProcess* p)
    {
        EXPECT_TRUE(p->waitForFinished(30000));
        const QString out = QString::fromUtf8(p->readAll()).trimmed();
        delete p;
        return out;
    }
    // A field of a row as plain SQLite reads the file.
    QVariant stored(qlonglong id, const char* field)
    {
        Table t("TST", "People.DB");
        t.Open();
        EXPECT_TRUE(t.Locate("ID", id));
        return t.FieldByName(field)->Value();
    }
};

} // namespace

// The same field changed on both: the second post is refused and shows the first one's value;
// edited again from there, it posts. Posting while the other workstation holds the row in edit
// turns the refusal on the other one.
TEST_F(WorkstationsTest, TheSecondPostOfARowChangedSinceItWasReadIsRefused)
{
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    Table b;
    fill(b);
    ASSERT_TRUE(b.Locate("NAME", "bob"));
    const qlonglong id = b.FieldByName("ID")->AsInteger();

    b.Edit();
    b.FieldByName("AGE")->setAsInteger(70);
    EXPECT_EQ(finish(other({QString::number(id), "AGE", "90"})), "posted");
    try {
        b.Post();
        ADD_FAILURE() << "B's 70 written over A's 90";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::RecChanged);
        EXPECT_TRUE(e.Message().contains("modifié par un autre poste")) << e.Message().toStdString();
    }
    EXPECT_EQ(stored(id, "AGE").toInt(), 90);
    EXPECT_EQ(b.State(), DataSetState::Edit);
    EXPECT_EQ(b.FieldByName("AGE")->AsInteger(), 90);   // the row as it now is
    b.FieldByName("AGE")->setAsInteger(70);
    b.Post();
    EXPECT_EQ(stored(id, "AGE").toInt(), 70);

    // A puts the row in edit first; B posts; A's post is refused
    const QString go = tmp.path() + "/go";
    QProcess* a = other({QString::number(id), "SCORE", "9", go});
    ASSERT_TRUE(a->waitForReadyRead(30000));
    ASSERT_EQ(QString::fromUtf8(a->readLine()).trimmed(), "editing");
    b.Edit();
    b.FieldByName("NAME")->setAsString("Robert");
    b.Post();
    QFile(go).open(QIODevice::WriteOnly);
    EXPECT_EQ(finish(a), "refused 2821");
    EXPECT_EQ(stored(id, "NAME").toString(), "Robert");
    EXPECT_DOUBLE_EQ(stored(id, "SCORE").toDouble(), 1.5);
}

// A row another workstation deleted is not written back, in a transaction too, and a post
// inside a transaction is refused like one on its own when the row changed.
TEST_F(WorkstationsTest, ADeletedOrChangedRowIsRefusedInsideATransactionToo)
{
    if (helperPath().isEmpty()) GTEST_SKIP() << "dbe-test-helper not found";
    Table b;
    fill(b);
    Database db("WS", "TST");
    db.Open();
    Table t("WS", "People.DB");
    t.Open();
    ASSERT_TRUE(t.Locate("NAME", "carol"));
    const qlonglong carol = t.FieldByName("ID")->AsInteger();
    t.Edit();
    t.FieldByName("AGE")->setAsInteger(36);
    EXPECT_EQ(finish(other({QString::number(carol), "AGE", "50"})), "posted");
    db.StartTransaction({"People"});
    EXPECT_THROW(
        {
            try {
                t.Post();
            } catch (const EngineError& e) {
                EXPECT_EQ(e.ErrorCode(), Err::RecChanged);
                throw;
            }
        },
        EngineError);
    db.Rollback();
    EXPECT_EQ(stored(carol, "AGE").toInt(), 50);
    t.Cancel();

    ASSERT_TRUE(t.Locate("NAME", "dave"));
    const qlonglong dave = t.FieldByName("ID")->AsInteger();
    t.Edit();
    t.FieldByName("AGE")->setAsInteger(26);
    QProcess del;
    del.start(helperPath(), {"sql", folder, "People.DB", QString("DELETE FROM People WHERE ID = %1").arg(dave)});
    ASSERT_TRUE(del.waitForFinished(30000));
    try {
        t.Post();
        ADD_FAILURE() << "a deleted row written back";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.ErrorCode(), Err::RecNotFound);
    }
    t.Cancel();
    Table check("TST", "People.DB");
    check.Open();
    EXPECT_FALSE(check.Locate("ID", dave));
}

// A row this cursor wrote, of every kind of field, is the row the file holds: edited again it
// posts without a refusal, after an insert and after an update.
TEST_F(WorkstationsTest, ARowTheCursorWroteItselfPostsAgain)
{
    Table t;
    fill(t);
    t.Append();
    t.FieldByName("NAME")->setAsString("zoé");
    t.FieldByName("AGE")->setAsInteger(7);
    t.FieldByName("SCORE")->setAsFloat(0.1 + 0.2);
    t.FieldByName("BORN")->setAsDate(QDate(2001, 2, 3));
    t.FieldByName("AT")->setAsTime(QTime::currentTime());
    t.FieldByName("STAMP")->setAsDateTime(QDateTime::currentDateTime());
    t.FieldByName("OK")->setAsBoolean(true);
    t.FieldByName("NOTE")->setAsString("deux\r\nlignes");
    t.FieldByName("PIC")->setBytes(QByteArray(5000, 'p'));
    t.Post();
    for (int round = 0; round < 2; ++round) {
        t.Edit();
        t.FieldByName("AGE")->setAsInteger(8 + round);
        EXPECT_NO_THROW(t.Post()) << "round " << round;
    }
    t.Edit();
    t.FieldByName("NOTE")->setAsString("");
    EXPECT_NO_THROW(t.Post());
    t.Edit();
    t.FieldByName("SCORE")->setAsFloat(2);
    EXPECT_NO_THROW(t.Post());
    EXPECT_EQ(t.FieldByName("PIC")->AsBytes(), QByteArray(5000, 'p'));
}
