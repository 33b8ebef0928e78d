// Recording measurements from the main window with the plate simulator: the whole road from a new
// patient to stored static, dynamic and posture measurements, and the cases where nothing (or
// something else) must be stored.
#include "Recording.h"

#include "Define.h"
#include "Forms.h"

#include <OrvoBox.h>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSpinBox>
#include <QToolButton>
#include <QWindow>
#include <unistd.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// Whether this process holds a write lock on Mesure.DB, read from the lock file itself.
bool mesureWriteLocked(const QString& dataFolder)
{
    QFile f(dataFolder + "/.Mesure.DB.lck");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray mine = QByteArray::number(qint64(getpid())) + " W";
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.trimmed() == mine)
            return true;
    return false;
}

TEST_F(RecordingTest, PatientExaminationAndThreeKindsThroughThePages)
{
    const int users = count("USER.DB");
    // A new patient leads into a new examination, which leads into a new (static) measurement.
    m->showPage(1);
    m->B_Pat_New->click();
    m->T_Nom->setText("MARTIN");
    m->T_Prenom->setText("Paul");
    m->T_BirthDT->setText("01/02/1980");
    m->T_Poids->setText("72");
    chooseKind(0);
    operatorActs(Operator::PauseResumeCalibrateValidate);
    simMode("stand");
    m->B_Pat_OK->click();
    ASSERT_EQ(m->pageMode(), 2);
    m->T_Intitule2->setText("Bilan");
    m->B_Exa_OK->click();
    EXPECT_TRUE(op.validated);
    EXPECT_TRUE(op.pausedBlocksAcquisition) << "Acquisition stays disabled while paused";
    EXPECT_EQ(m->pageMode(), 3);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();

    simMode("walk");
    chooseKind(1);
    answerDynamic(10, 50, 0.2);
    operatorActs(Operator::Validate);
    m->B_Mes_New->click();
    EXPECT_TRUE(op.validated);

    simMode("sway");
    chooseKind(2);
    answerPosture(10, 10, 1.0);
    operatorActs(Operator::Validate);
    m->B_Mes_New->click();
    EXPECT_TRUE(op.validated);
    // Only the library's own questions of the dynamic and posture reads were asked.
    QStringList others = messages();
    others.removeAll("L'acquisition est-elle correcte ?");
    others.removeAll("Clic Ok to process ...");
    EXPECT_TRUE(others.isEmpty()) << others.join('|').toStdString();

    // Three rows with their acquisitions, in the examination of the new patient.
    const int pkExa = d().tExa.FieldByName("PK_EXA")->AsInteger();
    dbe::Table t(folder->data(), "Mesure.DB");
    t.setFilter(QString("FK_EXA=%1").arg(pkExa));
    t.setFiltered(true);
    t.Open();
    ASSERT_EQ(t.RecordCount(), 3);
    const char* types[] = {"S", "D", "P"};
    int i = 0;
    QList<int> recorded;
    for (t.First(); !t.Eof(); t.Next(), ++i) {
        recorded << t.FieldByName("FK_DAT")->AsInteger();
        SCOPED_TRACE(types[i]);
        EXPECT_EQ(t.FieldByName("TYPE")->AsString(), types[i]);
        const int acq = t.FieldByName("FK_DAT")->AsInteger();
        ASSERT_GT(acq, 0);
        EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1").arg(acq)), 1);
        EXPECT_EQ(t.FieldByName("NBIMAGE")->AsInteger(), OVNbImg(acq));
        EXPECT_FALSE(t.FieldByName("HEURE")->IsNull());
        EXPECT_FALSE(t.FieldByName("FK_USE")->IsNull());
        EXPECT_EQ(t.FieldByName("FREQUENCE")->AsInteger(), OVGetFreq(acq));
        EXPECT_EQ(t.FieldByName("DUREE")->AsInteger(), OVGetTime(acq, uint16_t(OVNbImg(acq))));
        if (i == 0) {
            EXPECT_EQ(OVType(acq), 0);
            EXPECT_EQ(t.FieldByName("NBIMAGE")->AsInteger(), 1);
        } else if (i == 1) {
            EXPECT_EQ(OVType(acq), 1);
            EXPECT_EQ(t.FieldByName("FREQUENCE")->AsInteger(), 50);
            EXPECT_GT(t.FieldByName("DUREE")->AsInteger(), 0);
        } else {
            EXPECT_EQ(OVType(acq), 2);
            EXPECT_EQ(t.FieldByName("NBIMAGE")->AsInteger(), 10);
            EXPECT_GT(t.FieldByName("DUREE")->AsInteger(), 0);
        }
    }
    // The last one is shown, the tables in browse state and no operator added.
    EXPECT_EQ(M->Kind[1], 2);
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(d().tMes.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(count("USER.DB"), users);
    EXPECT_FALSE(m->B_Pause->isEnabled());
    EXPECT_TRUE(m->B_Mes_New->isEnabled());

    // Each recording on the detail page: its results, its time for the kinds that have one.
    m->setWindowState(Qt::WindowNoState);
    m->resize(1024, 768);
    m->show();
    ASSERT_TRUE(waitFor([this] { return m->windowHandle() && m->windowHandle()->isExposed(); }));
    for (int k = 0; k < recorded.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", recorded[k]));
        m->showPage(4);
        m->ChangeMesure();
        EXPECT_EQ(M->Id[1], recorded[k]);
        EXPECT_GT(m->T_PMax->text().trimmed().replace(',', '.').toDouble(), 0);
        EXPECT_EQ(m->panTime->isVisibleTo(m->TS_Detail), k != 0);
        EXPECT_EQ(m->P_DataPosturo->isVisibleTo(m->TS_Detail), k == 2);
        if (k != 0) {
            m->B_GoLast->click();
            EXPECT_EQ(m->edTime->text(), QString("%1/%2").arg(M->Duration[1]).arg(M->Duration[1]));
        }
    }
}

// What the operator does and what must be stored.
struct RecordCase {
    const char* name;
    const char* examWeight;    // written into the examination first
    int examDaysAgo;
    int kindAnswer;            // -1: the kind dialog cancelled
    Operator act;
    bool autoLevel;
    int level;                 // the level field when not automatic
    const char* message;       // the one message expected, or ""
    bool stored;
    int vpPassed;              // -1: the library not called
    int examVP;                // the examination's VP afterwards (it starts at 77)
};

class RecordCaseTest : public RecordingTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordCaseTest, OneNewMeasurement)
{
    const RecordCase& c = GetParam();
    IniLockTables = true;
    d().tExa.Edit();
    d().tExa.FieldByName("POIDS")->setAsString(c.examWeight);
    d().tExa.FieldByName("DATE")->setAsDate(QDate::currentDate().addDays(-c.examDaysAgo));
    d().tExa.FieldByName("VP")->setAsInteger(77);
    d().tExa.Post();
    const int mesures = count("Mesure.DB"), datas = count("Data.DB");
    const int pkPat = d().tPat.FieldByName("PK_PAT")->AsInteger();
    const int pkMes = d().tMes.FieldByName("PK_MES")->AsInteger();
    m->showPage(3);
    m->cbAuto->setChecked(c.autoLevel);
    m->cbAutoClick();
    if (!c.autoLevel)
        m->seVP->setValue(c.level);
    m->LastVPPassed = 0xFFFF;
    chooseKind(c.kindAnswer);
    operatorActs(c.act);
    m->NewMeasurement();

    if (*c.message)
        EXPECT_EQ(messages(), QStringList{QString::fromUtf8(c.message)});
    else
        EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(count("Mesure.DB"), mesures + (c.stored ? 1 : 0));
    EXPECT_EQ(count("Data.DB"), datas + (c.stored ? 1 : 0));
    EXPECT_EQ(m->LastVPPassed, c.vpPassed < 0 ? 0xFFFF : c.vpPassed);
    EXPECT_EQ(count("Examen.DB", QString("PK_EXA=%1 and VP=%2").arg(pat.exams[0]).arg(c.examVP)), 1);
    // The patient is unchanged and current; the measurement is the new one or the one before.
    EXPECT_EQ(d().tPat.FieldByName("PK_PAT")->AsInteger(), pkPat);
    if (!c.stored) {
        EXPECT_EQ(d().tMes.FieldByName("PK_MES")->AsInteger(), pkMes);
    }
    for (dbe::Table* t : {&d().tPat, &d().tExa, &d().tMes})
        EXPECT_EQ(t->State(), dbe::DataSetState::Browse);
    EXPECT_FALSE(mesureWriteLocked(folder->data()));
    EXPECT_FALSE(m->B_Pause->isEnabled());
    EXPECT_FALSE(m->Acquiring());
}

const char* const kSameDay = "L'examen et la mesure doivent être créé le même jour !";
const char* const kWeight = "Format incorrect pour le poids du patient ... Corrigez S.V.P. !";

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCaseTest,
    ::testing::Values(
        RecordCase{"examinationOfYesterday", "70", 1, 0, Operator::Validate, true, 0, kSameDay, false, -1, 77},
        RecordCase{"weightZero", "0", 0, 0, Operator::Validate, true, 0, kWeight, false, -1, 77},
        RecordCase{"weightLetters", "abc", 0, 0, Operator::Validate, true, 0, kWeight, false, -1, 77},
        RecordCase{"kindDialogCancelled", "70", 0, -1, Operator::Validate, true, 0, "", false, -1, 77},
        RecordCase{"liveDisplayCancelled", "70", 0, 0, Operator::Cancel, true, 0, "", false, 0, 77},
        RecordCase{"autoLevel", "70", 0, 0, Operator::Validate, true, 0, "", true, 0, 77},
        RecordCase{"levelByHand", "70", 0, 0, Operator::Validate, false, 120, "", true, 120, 120}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecordingTest, PlatformTestStoresNothing)
{
    m->showPage(3);
    // The live view and the electro-stabilogram are offered beside the plate test.
    EXPECT_TRUE(m->btLive->isEnabled());
    EXPECT_TRUE(m->B_Mes_Test->isEnabled());
    EXPECT_TRUE(m->btElectro->isEnabled());
    const int mesures = count("Mesure.DB"), datas = count("Data.DB");
    bool pausedAcq = true, resumedAcq = true, cancelEnabledWhilePaused = true;
    int turns = 0;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (!m->Acquiring() || ++turns < 3)
            return;
        t.stop();
        EXPECT_TRUE(m->PlateTestRunning);
        EXPECT_FALSE(m->B_Mes_OK->isEnabled());
        m->B_Pause->click();
        pausedAcq = m->B_Mes_OK->isEnabled();
        cancelEnabledWhilePaused = m->B_Mes_Cancel->isEnabled();
        m->B_Pause->click();
        resumedAcq = m->B_Mes_OK->isEnabled();
        // The Acquisition button is disabled; a validation that reaches the library all the
        // same stores nothing either.
        OVValidate();
    });
    t.start(5);
    m->B_Mes_Test->click();
    t.stop();
    EXPECT_FALSE(pausedAcq);
    EXPECT_FALSE(resumedAcq);
    EXPECT_FALSE(cancelEnabledWhilePaused);
    EXPECT_FALSE(m->PlateTestRunning);
    EXPECT_EQ(count("Mesure.DB"), mesures);
    EXPECT_EQ(count("Data.DB"), datas);
    EXPECT_FALSE(m->B_Pause->isEnabled());
    EXPECT_TRUE(m->B_Mes_New->isEnabled());
}

TEST_F(RecordingTest, LiveWindowsRunAsAnAcquisition)
{
    struct Window {
        const char* dialog;
        QToolButton* TfmOrvoMain::*button;
    };
    for (const Window& w : {Window{"TfmLive", &TfmOrvoMain::btLive}, Window{"TfmElectro", &TfmOrvoMain::btElectro}}) {
        SCOPED_TRACE(w.dialog);
        m->showPage(3);
        const int id1 = M->Id[1];
        bool shown = false, busy = false;
        int other = 0;
        dialogs.answerDialog(w.dialog, [&](QDialog*) {
            shown = true;
            busy = m->Acquiring();
            // While the library reads the plate nothing reloads the slots.
            M->CurrentSlot = 1;
            d().tMes.First();
            while (d().tMes.FieldByName("FK_DAT")->AsInteger() == id1)
                d().tMes.Next();
            other = d().tMes.FieldByName("FK_DAT")->AsInteger();
            m->ChangeMesure();
            return 1;
        });
        (m->*w.button)->click();
        EXPECT_TRUE(shown);
        EXPECT_TRUE(busy);
        EXPECT_NE(other, id1);
        EXPECT_EQ(M->Id[1], id1);
        EXPECT_FALSE(m->Acquiring());
        // The library is idle again: another live window may open.
        EXPECT_EQ(OVElectroPosturo(0), -1);
    }
}

// A new measurement given up (the kind refused, the recording cancelled) leaves the page showing
// the measurement on show: its fields, its picture.
TEST_F(RecordingTest, NewMeasurementGivenUpShowsTheMeasurementOnShow)
{
    m->showPage(3);
    ASSERT_TRUE(d().tMes.Locate("FK_DAT", post));
    d().tMes.Edit();
    d().tMes.FieldByName("NBIMAGE")->setAsInteger(10);
    d().tMes.FieldByName("DUREE")->setAsInteger(900);
    d().tMes.FieldByName("FREQUENCE")->setAsInteger(10);
    d().tMes.Post();
    m->ChangeMesure();
    const QList<QLineEdit*> fields = {m->T_Heure3, m->T_NbImg, m->T_Dur, m->T_Freq};
    QStringList shown;
    for (QLineEdit* e : fields)
        shown << e->text();
    ASSERT_FALSE(shown.contains(QString())) << shown.join('|').toStdString();
    const int onShow = M->Id[1];
    for (bool recorded : {false, true}) {
        SCOPED_TRACE(recorded ? "recording cancelled" : "kind refused");
        simMode("stand");
        if (recorded) {
            chooseKind(0);
            operatorActs(Operator::Cancel);
        } else {
            chooseKind(-1);
        }
        m->B_Mes_New->click();
        EXPECT_EQ(op.cancelled, recorded);
        EXPECT_EQ(d().tMes.State(), dbe::DataSetState::Browse);
        EXPECT_EQ(d().tMes.FieldByName("FK_DAT")->AsInteger(), onShow);
        EXPECT_EQ(M->Id[1], onShow);
        for (int i = 0; i < fields.size(); ++i)
            EXPECT_EQ(fields[i]->text(), shown[i]) << fields[i]->objectName().toStdString();
    }
}

TEST_F(RecordingTest, FailedPostKeepsTheAcquisitionForAnotherValidate)
{
    for (bool thenValidate : {true, false}) {
        SCOPED_TRACE(thenValidate ? "validated again" : "cancelled");
        IniLockTables = false;
        dialogs.clear();
        m->showPage(3);
        const int mesures = count("Mesure.DB"), datas = count("Data.DB");
        // Another program write-locks Mesure.DB during the live display, before the row is posted.
        QProcess holder;
        chooseKind(0);
        int turns = 0;
        QTimer t;
        QObject::connect(&t, &QTimer::timeout, [&] {
            if (!m->Acquiring() || !m->B_Mes_OK->isEnabled() || ++turns < 3)
                return;
            t.stop();
            holder.start(binDir() + "/app_test_helper", {"lock", folder->data(), "Mesure.DB"});
            EXPECT_TRUE(holder.waitForReadyRead(30000));
            EXPECT_EQ(holder.readLine().trimmed(), "locked");
            m->B_Mes_OK->click();
        });
        t.start(5);
        m->B_Mes_New->click();
        t.stop();
        // The error is shown, the acquisition kept, the row in edit with it.
        EXPECT_EQ(messages().size(), 1);
        EXPECT_EQ(count("Data.DB"), datas + 1);
        EXPECT_EQ(count("Mesure.DB"), mesures);
        EXPECT_EQ(d().tMes.State(), dbe::DataSetState::Insert);
        const int acq = d().tMes.FieldByName("FK_DAT")->AsInteger();
        EXPECT_GT(acq, 0);
        EXPECT_TRUE(m->btMesOk->isEnabled());
        EXPECT_TRUE(m->btMescancel->isEnabled());
        EXPECT_FALSE(m->B_Mes_OK->isEnabled());
        EXPECT_FALSE(m->PC_PAGEChanging());
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(30000));
        if (thenValidate) {
            m->btMesOk->click();
            EXPECT_EQ(count("Mesure.DB"), mesures + 1);
            EXPECT_EQ(count("Mesure.DB", QString("FK_DAT=%1").arg(acq)), 1);
            EXPECT_EQ(count("Data.DB"), datas + 1);
            EXPECT_EQ(M->Id[1], acq);
        } else {
            m->btMescancel->click();
            EXPECT_EQ(count("Mesure.DB"), mesures);
            EXPECT_EQ(count("Data.DB", QString("ID_Acq=%1").arg(acq)), 0);
            // The page shows the row it stands on again, and that row's picture.
            EXPECT_EQ(M->Id[1], d().tMes.FieldByName("FK_DAT")->AsInteger());
            EXPECT_EQ(m->T_NbImg->text(), d().tMes.FieldByName("NBIMAGE")->AsString());
            EXPECT_EQ(m->T_Heure3->text().isEmpty(), d().tMes.FieldByName("HEURE")->IsNull());
        }
        for (dbe::Table* tb : {&d().tPat, &d().tExa, &d().tMes})
            EXPECT_EQ(tb->State(), dbe::DataSetState::Browse);
        EXPECT_FALSE(m->btMesOk->isEnabled());
        EXPECT_TRUE(m->B_Mes_New->isEnabled());
    }
}

} // namespace
