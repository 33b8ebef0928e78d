// Two workstations on one data folder: this process's Orvo99 and another program's engine
// (app_test_helper) changing or deleting the same rows. No post writes over a row changed since
// it was shown, and nothing is stored under a patient or examination that is gone.
#include "Recording.h"

#include <QProcess>
#include <QTimer>

#include <sqlite3.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class WorkstationsTest : public RecordingTest {
protected:
    // The other workstation; returns what it printed.
    QString other(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(binDir() + "/app_test_helper", args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return QString::fromUtf8(p.readAll()).trimmed();
    }
    QString storedText(const QString& table, const QString& keyField, int key, const QString& field)
    {
        dbe::Table t(folder->data(), table);
        t.Open();
        return t.Locate(keyField, key) ? t.FieldByName(field)->AsString() : QString("(none)");
    }
    // Rows that hang on nothing: examinations without their patient, measurements without their
    // examination, as plain SQLite reads the files.
    int orphans()
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open((folder->data() + "/Examen.DB").toUtf8().constData(), &db), SQLITE_OK);
        int n = 0;
        auto count = [&](const QString& sql) {
            sqlite3_stmt* st = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
            if (sqlite3_step(st) == SQLITE_ROW)
                n += sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        };
        for (const char* t : {"Patient", "Mesure", "Data"}) {
            const QString attach = QString("ATTACH '%1/%2.DB' AS %2").arg(folder->data(), t);
            sqlite3_exec(db, attach.toUtf8().constData(), nullptr, nullptr, nullptr);
        }
        count("SELECT count(*) FROM Examen WHERE FK_PAT NOT IN (SELECT PK_PAT FROM Patient.Patient)");
        count("SELECT count(*) FROM Mesure.Mesure WHERE FK_EXA NOT IN (SELECT PK_EXA FROM Examen)");
        count("SELECT count(*) FROM Data.Data WHERE ID_Acq NOT IN (SELECT FK_DAT FROM Mesure.Mesure WHERE FK_DAT IS NOT NULL)");
        sqlite3_close(db);
        return n;
    }
};

} // namespace

// The same field changed on both (the weight, 70 when both read it): B's "Valider" after A's is
// refused with a French message, and the page shows A's value, still in edit; typed again, B's
// value is stored knowingly.
TEST_F(WorkstationsTest, TheSecondValidateOfAChangedPatientIsRefusedAndShowsTheRowAsItIs)
{
    m->showPage(1);
    ASSERT_TRUE(d().tPat.Locate("PK_PAT", pat.patient));
    m->B_ModifClick();
    ASSERT_EQ(d().tPat.State(), dbe::DataSetState::Edit);
    ASSERT_EQ(m->T_Poids->text(), "70");
    m->T_Poids->setText("75");
    EXPECT_EQ(other({"set", folder->data(), "Patient.DB", "PK_PAT", QString::number(pat.patient), "POIDS", "90"}), "posted");
    m->B_ValidClick();
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages()[0].startsWith("Ce patient a été modifié sur un autre poste depuis son affichage")) << messages()[0].toStdString();
    EXPECT_EQ(storedText("Patient.DB", "PK_PAT", pat.patient, "POIDS"), "90");
    EXPECT_EQ(m->T_Poids->text(), "90");
    EXPECT_TRUE(m->B_Pat_OK->isEnabled()) << "the page stays in edit";
    m->T_Poids->setText("75");
    m->B_ValidClick();
    EXPECT_EQ(messages().size(), 1);
    EXPECT_EQ(storedText("Patient.DB", "PK_PAT", pat.patient, "POIDS"), "75");
    EXPECT_FALSE(m->B_Pat_OK->isEnabled());
}

// A deletes the patient while B has a new examination open for him: B's "Valider" stores no
// examination, says why, and shows the patients as they are.
TEST_F(WorkstationsTest, ANewExaminationOfAPatientDeletedElsewhereIsNotStored)
{
    m->showPage(2);
    const int exams = count("Examen.DB");
    m->B_NewClick();
    ASSERT_EQ(d().tExa.State(), dbe::DataSetState::Insert);
    m->T_Intitule2->setText("Contrôle");
    EXPECT_EQ(other({"delete-patient", folder->data(), QString::number(pat.patient)}), "deleted");
    m->B_ValidClick();
    ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
    EXPECT_EQ(messages()[0], "Ce patient a été supprimé sur un autre poste : l'examen n'est pas enregistré.");
    EXPECT_EQ(count("Examen.DB"), exams - 1);
    EXPECT_EQ(count("Examen.DB", QString("FK_PAT=%1").arg(pat.patient)), 0);
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    EXPECT_FALSE(m->B_Exa_OK->isEnabled());
    EXPECT_TRUE(d().tPat.IsEmpty());
}

// A deletes the patient while B records a measurement of his examination: the recording is
// not kept, no measurement row is stored, and B says why.
TEST_F(WorkstationsTest, AMeasurementRecordedUnderAnExaminationDeletedElsewhereIsNotStored)
{
    m->showPage(3);
    const int acquisitions = count("Data.DB");
    ASSERT_EQ(count("Mesure.DB"), 3);
    chooseKind(0);
    simMode("stand");
    int turns = 0;
    QString deleted;
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (!m->Acquiring() || !m->B_Mes_OK->isEnabled() || ++turns < 3)
            return;
        t.stop();
        deleted = other({"delete-patient", folder->data(), QString::number(pat.patient)});
        m->B_Mes_OK->click();
    });
    t.start(5);
    m->B_Mes_New->click();
    t.stop();
    EXPECT_EQ(deleted, "deleted");
    ASSERT_EQ(messages().size(), 1) << messages().join('|').toStdString();
    EXPECT_EQ(messages()[0], "Cet examen a été supprimé sur un autre poste : la mesure n'est pas enregistrée.");
    EXPECT_EQ(count("Mesure.DB"), 0);
    EXPECT_EQ(count("Data.DB"), acquisitions - 3) << "the recording went with its row";
    EXPECT_EQ(orphans(), 0);
    EXPECT_EQ(d().tMes.State(), dbe::DataSetState::Browse);
    EXPECT_FALSE(m->Acquiring());
}
