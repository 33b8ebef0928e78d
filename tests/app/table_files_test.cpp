// Table files found otherwise than the program left them at the start: the file of one table
// copied over another's (in the database or in its structure backups), and a table file gone.
#include "AppFixture.h"

#include "Data.h"
#include "Define.h"

#include <dbe/Dbe.h>
#include <orvo/common/Paths.h>
#include <orvo/common/Schema.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <sqlite3.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// The field names and the index names of a table file, as one line.
QString structureOf(const QString& file)
{
    dbe::Table t(QString(), file);
    t.UpdateFieldDefs();
    t.UpdateIndexDefs();
    QStringList fields, indexes;
    for (const dbe::FieldDef& f : t.FieldDefs)
        fields << f.Name.toUpper();
    for (const dbe::IndexDef& i : t.IndexDefs)
        indexes << i.Name;
    return fields.join(',') + " | " + indexes.join(',');
}

QString specStructure(const orvo::common::TableSpec& spec)
{
    QStringList fields, indexes;
    for (const auto& f : spec.fields)
        fields << f.name.toUpper();
    for (const auto& i : spec.indexes)
        indexes << (i.primary ? QString() : i.name);
    return fields.join(',') + " | " + indexes.join(',');
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows of the SQLite table `table` in a file, read by plain SQLite (-1 when it cannot be read).
int sqliteRows(const QString& file, const QString& table)
{
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const QByteArray sql = "SELECT count(*) FROM \"" + table.toUtf8() + "\"";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

void addRow(const QString& folder, const QString& table, const QString& field, const QString& value)
{
    dbe::Table t(folder, table);
    t.Open();
    t.Append();
    t.FieldByName(field)->setValue(value);
    t.Post();
    t.Close();
}

class TableFilesTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        Define();
    }
};

} // namespace

// The file of another table in the place of a table of the database, also a table's temporary
// twin (TmpMes.DB has Mesure's key and fields, other kinds and indexes; TmpData.DB and TmpPat.DB
// lack fields an upgrade would add): the start keeps that file as a damaged copy, makes the table
// again with its own structure (its indexes usable by the program's cursors), and says so; the
// structure backup keeps its own structure throughout (no upgrade brings it to the twin's), and
// the next start finds nothing to do.
TEST_F(TableFilesTest, AFileOfAnotherTableIsMadeAgainAndItsBackupKeepsItsOwnStructure)
{
    struct Case {
        const char* table;
        const char* copied;       // the file copied over it
        const char* rowTable;     // a row given to the copied table first: table, field, value
        const char* rowField;
        const orvo::common::TableSpec& spec;
        const char* cursorIndex;  // an index the program's cursors open the table on
    };
    const Case cases[] = {
        {"Pres.DB", "Prof.DB", "Prof", "Nom", orvo::common::presTableSpec(), "Prescripteur existant"},
        {"Patient.DB", "Examen.DB", "Examen", "INTITULE", orvo::common::patientTableSpec(), "Patient_Existant"},
        {"Data.DB", "Mesure.DB", "Mesure", "NOTE", orvo::common::dataTableSpec(), nullptr},
        {"Mesure.DB", "TmpMes.DB", "TmpMes", "NOTE", orvo::common::mesureTableSpec(), "IDHeure"},
        {"Data.DB", "TmpData.DB", "TmpData", "TypeAcq", orvo::common::dataTableSpec(), nullptr},
        {"Patient.DB", "TmpPat.DB", "TmpPat", "NOM", orvo::common::patientTableSpec(), "Patient_Existant"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        AppFolder f;
        f.writeOrvoIni("[Main]\r\nCreateAlias=1\r\n");
        Define();
        dialogs.clear();
        addRow(f.data(), c.rowTable, c.rowField, QString(c.rowField) == "TypeAcq" ? "1" : "ENTREE ETRANGERE");
        const QString live = orvo::common::findFileNoCase(f.data(), c.table);
        const QString backup = orvo::common::findFileNoCase(f.backup(), c.table);
        const QByteArray backupBefore = fileBytes(backup);
        ASSERT_TRUE(QFile::remove(live));
        ASSERT_TRUE(QFile::copy(orvo::common::findFileNoCase(f.data(), c.copied), live));

        {
            TF_Data data;
            data.F_DataCreate();
            EXPECT_FALSE(data.TerminateRequested);
            for (dbe::Table* t : {&data.tPres, &data.tPat, &data.tMes, &data.tData})
                EXPECT_TRUE(t->Active()) << t->Name.toStdString();
            if (c.cursorIndex) {
                dbe::Table cursor(QStringLiteral("DB"), c.table);
                cursor.setIndexName(c.cursorIndex);
                EXPECT_NO_THROW(cursor.Open());
            }
        }
        EXPECT_EQ(structureOf(live), specStructure(c.spec));
        EXPECT_EQ(f.rows(f.data(), c.table), 0);
        EXPECT_EQ(fileBytes(backup), backupBefore) << structureOf(backup).toStdString();

        // The file found is kept whole, with the other table's row.
        const QStringList copies =
            QDir(f.data()).entryList({QFileInfo(c.table).completeBaseName() + "_*.damaged"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(sqliteRows(f.data() + "/" + copies.first(), c.rowTable), 1);

        ASSERT_EQ(messages().size(), 1) << messages().join("\n---\n").toStdString();
        const QString m = messages().first();
        EXPECT_TRUE(m.contains(QString("Le fichier %1 contenait une autre table : la table a été refaite vide").arg(c.table)))
            << m.toStdString();
        EXPECT_TRUE(m.contains("Le fichier trouvé est gardé sous " + QDir::toNativeSeparators(f.data() + "/" + copies.first())))
            << m.toStdString();
        EXPECT_FALSE(m.contains("Table repared")) << m.toStdString();

        dialogs.clear();
        const QByteArray liveAfter = fileBytes(live);
        {
            TF_Data again;
            again.F_DataCreate();
            EXPECT_FALSE(again.TerminateRequested);
        }
        EXPECT_TRUE(messages().isEmpty()) << messages().join("\n---\n").toStdString();
        EXPECT_EQ(fileBytes(backup), backupBefore);
        EXPECT_EQ(fileBytes(live), liveAfter);
    }
}

// The file of another table in the place of a structure backup: the start's check of the
// backups makes it again with its table's structure, never the other way round.
TEST_F(TableFilesTest, ABackupHoldingAnotherTableIsMadeAgainFromItsTable)
{
    const QString backup = folder->backup() + "/Pres.DB";
    const QByteArray liveBefore = fileBytes(folder->data() + "/Pres.DB");
    ASSERT_TRUE(QFile::remove(backup));
    ASSERT_TRUE(QFile::copy(folder->backup() + "/Prof.DB", backup));
    {
        TF_Data data;
        data.F_DataCreate();
        EXPECT_FALSE(data.TerminateRequested);
        EXPECT_TRUE(data.tPres.Active());
    }
    EXPECT_EQ(structureOf(backup), specStructure(orvo::common::presTableSpec()));
    EXPECT_EQ(fileBytes(folder->data() + "/Pres.DB"), liveBefore);
    ASSERT_EQ(messages().size(), 1) << messages().join("\n---\n").toStdString();
    const QString m = messages().first();
    EXPECT_TRUE(m.startsWith("Table repared Pres.DB 0\r\rLe fichier Pres.DB contenait une autre table")) << m.toStdString();
    EXPECT_FALSE(m.contains("sauvegarde")) << m.toStdString();   // a structure backup holds no rows of the practice
}

// The maintenance upgrade neither takes a backup's structure from a file of another table nor
// gives it to one: the table is left, with the advice to start the main program, which makes it
// again.
TEST_F(TableFilesTest, TheMaintenanceUpgradeLeavesAFileOfAnotherTable)
{
    const QString live = folder->data() + "/Pres.DB";
    const QString backup = folder->backup() + "/Pres.DB";
    const QByteArray backupBefore = fileBytes(backup);
    ASSERT_TRUE(QFile::remove(live));
    ASSERT_TRUE(QFile::copy(folder->data() + "/Prof.DB", live));
    EXPECT_EQ(runBasekeep(*folder, {"update_bd_brisal", "no_ihm"}), 1);
    EXPECT_EQ(fileBytes(backup), backupBefore) << structureOf(backup).toStdString();
    QFile log(folder->dir() + "UPGRADE.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("Mise à jour impossible de la table Pres : le fichier contient une autre table")) << text.toStdString();
}

// A table file gone at the start: the table is made again, empty, and one message says which
// table, that its rows are lost, what is kept and where the last safety copy is; no row of the
// other tables goes with it.
TEST_F(TableFilesTest, AMissingTableIsMadeAgainAndTold)
{
    struct Case {
        const char* what;
        bool saveCopy;   // a safety copy of the data folder was made before
    };
    for (const Case c : {Case{"without safety copy", false}, Case{"with a safety copy", true}}) {
        SCOPED_TRACE(c.what);
        AppFolder f;
        f.writeOrvoIni(c.saveCopy ? "[Main]\r\nCreateAlias=1\r\n[Options]\r\nSaveDir=sauvegarde\r\nSaveActive=1\r\n"
                                  : "[Main]\r\nCreateAlias=1\r\n");
        Define();
        dialogs.clear();
        addPatient(f.data(), "DUPONT", 2, 3);
        const QString saveDir = f.dir() + "sauvegarde";
        if (c.saveCopy) {
            ASSERT_TRUE(QDir().mkpath(saveDir));
            ASSERT_TRUE(QFile::copy(f.data() + "/Examen.DB", saveDir + "/Examen.DB"));
        }
        ASSERT_TRUE(QFile::remove(f.data() + "/Examen.DB"));
        {
            TF_Data data;
            data.F_DataCreate();
            EXPECT_FALSE(data.TerminateRequested);
            EXPECT_TRUE(data.tExa.Active());
        }
        EXPECT_TRUE(QFileInfo(f.data() + "/Examen.DB").isFile());
        EXPECT_EQ(f.rows(f.data(), "Examen.DB"), 0);
        EXPECT_EQ(f.rows(f.data(), "Mesure.DB"), 6);
        EXPECT_EQ(f.rows(f.data(), "Patient.DB"), 1);

        ASSERT_EQ(messages().size(), 1) << messages().join("\n---\n").toStdString();
        const QString m = messages().first();
        EXPECT_TRUE(m.startsWith("La table Examen.DB manquait dans le dossier des données : elle a été recréée vide, ce "
                                 "qu'elle contenait (les examens) est perdu.\rLes mesures de ces examens sont gardées.\r"))
            << m.toStdString();
        if (c.saveCopy)
            EXPECT_TRUE(m.contains("La dernière copie de sauvegarde de cette table est " +
                                   QDir::toNativeSeparators(saveDir + "/Examen.DB") + ", du "))
                << m.toStdString();
        else
            EXPECT_TRUE(m.contains("Aucune copie de cette table n'a été trouvée dans le dossier de sauvegarde " +
                                   QDir::toNativeSeparators(f.dir() + "data.sav") + "."))
                << m.toStdString();
        EXPECT_TRUE(m.endsWith("Notez le nom de la table et contactez le service technique.")) << m.toStdString();

        // Told once: the next start finds the table.
        dialogs.clear();
        {
            TF_Data again;
            again.F_DataCreate();
        }
        EXPECT_TRUE(messages().isEmpty()) << messages().join("\n---\n").toStdString();
        EXPECT_EQ(f.rows(f.data(), "Mesure.DB"), 6);
    }
}

// A data folder, or a table file, that the user cannot write is said at the start (checked as
// another user than root, who may write anything).
TEST_F(TableFilesTest, ADataFolderThatCannotBeWrittenIsSaid)
{
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "setpriv is needed to run as another user";
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                   QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions readable = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions dirReadable = readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const QString data = folder->data();
    const auto said = [&] {
        QProcess p;
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", binDir() + "/app_test_helper",
                            "read-only-text", data, "-"});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    QFile::setPermissions(folder->dir(), all);
    QFile::setPermissions(data, all);
    for (const QString& f : QDir(data).entryList(QDir::Files | QDir::Hidden))
        QFile::setPermissions(data + "/" + f, all);
    EXPECT_EQ(said(), "");

    QFile::setPermissions(data + "/Examen.DB", readable);
    EXPECT_EQ(said(), "Des tables du dossier des données " + QDir::toNativeSeparators(data) +
                          " sont en lecture seule (Examen.DB) : elles peuvent être consultées, mais rien ne pourra y être "
                          "enregistré ni modifié. Donnez le droit d'écriture sur ces fichiers, puis redémarrez le programme.");

    QFile::setPermissions(data, dirReadable);
    const QString text = said();
    QFile::setPermissions(data, all);
    QFile::setPermissions(data + "/Examen.DB", all);
    EXPECT_EQ(text, "Le dossier des données " + QDir::toNativeSeparators(data) +
                        " est en lecture seule : les fiches peuvent être consultées, mais rien ne pourra être enregistré "
                        "ni modifié. Donnez le droit d'écriture sur ce dossier, puis redémarrez le programme.");
}
