// The practice-software coupling: EXCHANGE.TXT records applied, set aside or kept, COUPLAGE.INI
// conversions, and the A/M/S/R commands on the patient table.
#include "Seed.h"
#include "Started.h"

#include "Define.h"
#include "Exchange.h"
#include "Namesake.h"
#include "Options.h"

#include <orvo/common/Delphi.h>

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <sqlite3.h>

#include <QDirIterator>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <linux/fs.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo99::exchange;

namespace {

QByteArray record(const QByteArray& cmd, const QByteArray& nom, const QByteArray& birth = "02/01/1970",
                  const QByteArray& weight = "70.5", const QByteArray& height = "170")
{
    return cmd + "\r\n" + nom + "\r\nJean\r\n" + birth + "\r\nM\r\n" + weight + "\r\n" + height
           + "\r\n42\r\n1 rue Haute\r\nLyon\r\n69000\r\n0102030405\r\n";
}

// A record with its names, birth date, address and town as given.
QByteArray person(const QByteArray& cmd, const QByteArray& nom, const QByteArray& prenom = "Jean",
                  const QByteArray& birth = "02/01/1970", const QByteArray& town = "Lyon",
                  const QByteArray& address = "1 rue Haute")
{
    return cmd + "\r\n" + nom + "\r\n" + prenom + "\r\n" + birth + "\r\nM\r\n70.5\r\n170\r\n42\r\n" + address + "\r\n"
           + town + "\r\n69000\r\n0102030405\r\n";
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// What the file keeps for a later reading: its bytes after the blank ones that stand where the
// records taken were.
QByteArray waiting(const QString& path)
{
    const QByteArray bytes = readFile(path);
    qsizetype k = 0;
    while (k < bytes.size() && (bytes[k] == ' ' || bytes[k] == '\r' || bytes[k] == '\n'))
        ++k;
    return bytes.mid(k);
}

// The lines of a record (CR LF) joined again with another line end, the lines from `drop` on
// dropped (-1: none) and `extra` lines added at its end.
QByteArray reshaped(const QByteArray& record, const QByteArray& lineEnd, int drop = -1, const QByteArray& extra = {})
{
    QList<QByteArray> lines = record.split('\n');
    lines.removeLast();
    if (drop >= 0)
        lines = lines.mid(0, drop);
    QByteArray out;
    for (QByteArray l : lines)
        out += l.chopped(1) + lineEnd;
    if (!extra.isEmpty())
        out += extra + lineEnd;
    return out;
}

class ExchangeTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
        file = AppDir + "EXCHANGE.TXT";
        TCommandList::setClock([] { return QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30)); });
    }
    void TearDown() override
    {
        TCommandList::setClock(nullptr);
        StartedTest::TearDown();
    }
    bool run(const QByteArray& text)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        return ImportExchangeFile(ekExchangeText, file);
    }
    QString rejected() { return QString::fromUtf8(readFile(AppDir + "EXCHANGE.REJ")); }
    QString patientField(const QString& nom, const char* field)
    {
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        if (!t.Locate("NOM", nom))
            return "<none>";
        return t.FieldByName(field)->AsString();
    }
    QString file;
};

} // namespace

TEST(ExchangeConversions, NumbersHeightsAndDates)
{
    double v = 0;
    for (const auto& [text, ok, value] : std::vector<std::tuple<QString, bool, double>>{
             {"70.5", true, 70.5}, {"70,5", true, 70.5}, {" 80 ", true, 80}, {"abc", false, 0}, {"", false, 0}}) {
        v = 0;
        EXPECT_EQ(readDecimal(text, v), ok) << text.toStdString();
        if (ok) {
            EXPECT_DOUBLE_EQ(v, value);
        }
    }
    // The old program gave 60 for "1.70" (no integer); read as metres instead, as no patient is 3 cm tall.
    EXPECT_EQ(readHeight("1.70", 60), 170);
    EXPECT_EQ(readHeight("1,705", 60), 171);
    EXPECT_EQ(readHeight("172", 60), 172);
    EXPECT_EQ(readHeight("abc", 60), 60);
    EXPECT_EQ(readIniBirthDate("20030115"), QDate(2003, 1, 15));
    EXPECT_EQ(readIniBirthDate("19991231"), QDate(1999, 12, 31));
    EXPECT_FALSE(readIniBirthDate("20031315").isValid());
    // The old program read an empty date as 15/01/2003; no date here, so that no false birth date is stored.
    EXPECT_FALSE(readIniBirthDate("").isValid());
    EXPECT_EQ(readIniBirthDate("15/01/2003"), QDate(2003, 1, 15));
    for (bool comma : {true, false}) {
        auto fs = orvo::common::frenchFormatSettings();
        fs.DecimalSeparator = comma ? QLatin1Char(',') : QLatin1Char('.');
        orvo::common::setFormatSettings(fs);
        EXPECT_EQ(decimalText(70.5f), comma ? "70,5" : "70.5");
    }
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
}

TEST_F(ExchangeTest, RecordsAppliedSetAsideAndTheRestKeptByteForByte)
{
    // record 2 of 3 has a bad letter; a last short group of one line stays
    const QByteArray bad = record("X", "MAUVAIS");
    const QByteArray content = record("a", "MARTIN") + bad + record("A", "Éloïse") + "R\r\n";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(patientField("MARTIN", "POIDS"), "70,5");
    EXPECT_EQ(patientField("MARTIN", "TAILLE"), "170");
    EXPECT_EQ(patientField("MARTIN", "FLAG"), "A");
    EXPECT_EQ(patientField("ÉLOÏSE", "VILLE"), "Lyon");
    EXPECT_EQ(patientField("MAUVAIS", "NOM"), "<none>");
    EXPECT_EQ(waiting(file), QByteArray("R\r\n"));
    const QString rej = QString::fromUtf8(readFile(AppDir + "EXCHANGE.REJ"));
    EXPECT_EQ(rej, "2024-03-01 10:20:30 commande inconnue : X\r\n" + QString::fromUtf8(bad));

    // Windows-1252 from the practice software reads the same; an empty weight is 1
    QByteArray latin = record("M", "\xC9LO\xCFSE", "02/01/1970", "", "1.70");
    f.open(QIODevice::WriteOnly);
    f.write(latin);
    f.close();
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(patientField("ÉLOÏSE", "POIDS"), "1");
    EXPECT_EQ(patientField("ÉLOÏSE", "TAILLE"), "170");
    EXPECT_EQ(readFile(file), QByteArray());
}

TEST_F(ExchangeTest, ALockStopsAndKeepsTheRecordAndTheRest)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(record("A", "LOCKE") + record("A", "SUIVANT"));
    f.close();
    QProcess locker;
    locker.start(binDir() + "/app_test_helper", {"lock", folder->data(), "Patient.DB"});
    ASSERT_TRUE(locker.waitForReadyRead(30000));
    ASSERT_TRUE(locker.readAll().startsWith("locked"));
    const QByteArray before = readFile(file);
    // the file held commands (COUPLAGE.INI is not read in its place); the patient cannot be
    // shown, and the lock is said
    bool shown = true;
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file, &shown));
    EXPECT_FALSE(shown);
    EXPECT_EQ(messages().size(), 1);
    EXPECT_EQ(readFile(file), before);
    locker.closeWriteChannel();
    locker.waitForFinished();
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(patientField("SUIVANT", "NOM"), "SUIVANT");
    EXPECT_EQ(readFile(file), QByteArray());
}

TEST_F(ExchangeTest, CommandsOnExistingPatients)
{
    // DUPONT Jean 02/01/1970 exists with two examinations' worth of rows under him
    const QString nom = "DUPONT";
    {
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        t.Locate("NOM", nom);
        t.Edit();
        t.FieldByName("FLAG")->setAsString("V");
        t.FieldByName("PRENOM")->setAsString("JEAN");   // as the coupling writes it
        t.FieldByName("DATE")->setAsDate(QDate(2000, 1, 1));
        t.Post();
    }
    auto run = [&](const QByteArray& text) {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        return ImportExchangeFile(ekExchangeText, file);
    };
    // A on the same name and birth date: updated, DATE kept, V becomes M
    EXPECT_TRUE(run(record("A", "Dupont")));
    EXPECT_EQ(patientField(nom, "FLAG"), "M");
    EXPECT_EQ(patientField(nom, "DATE"), orvo::common::DateToStr(QDate(2000, 1, 1)));
    // A with another birth date: the question; No creates a second patient
    QStringList asked;
    dialogs.answerDialog("fmNamesake", [&](QDialog* d) {
        asked << static_cast<TfmNamesake*>(d)->labQuestion->text();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(run(record("A", "DUPONT", "03/03/1973")));
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='DUPONT'"), 2);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith("Ce patient existe avec une autre date de naissance.")) << asked[0].toStdString();
    // S of a patient with examinations asks, naming her birth date; No sets it aside and keeps
    // everything (the file held a command all the same)
    answerConfirm(orvo::platform::mrCancel);
    EXPECT_TRUE(run(record("S", "DUPONT")));
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='DUPONT'"), 2);
    ASSERT_FALSE(confirmTexts.isEmpty());
    EXPECT_EQ(confirmTexts.last(), "Supprimer le patient DUPONT JEAN, né(e) le 02/01/1970, et ses 1 examen(s) ?");
    EXPECT_TRUE(QString::fromUtf8(readFile(AppDir + "EXCHANGE.REJ")).contains("suppression refusée"));
    // Ok deletes him with his examinations and measurements
    answerConfirm(orvo::platform::mrOk);
    EXPECT_TRUE(run(record("S", "DUPONT")));
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='DUPONT'"), 1);
    EXPECT_EQ(folder->rows(folder->data(), "Mesure.DB"), 0);
    // R of nobody says so
    EXPECT_TRUE(run(record("R", "PERSONNE")));
    ASSERT_FALSE(messages().isEmpty());
    EXPECT_TRUE(messages().last().startsWith("Introuvable : PERSONNE JEAN\n")) << messages().last().toStdString();
}

TEST_F(ExchangeTest, CouplageIni)
{
    const QString ini = AppDir + "COUPLAGE.INI";
    auto write = [&](const QByteArray& date, const QByteArray& sexe) {
        QFile f(ini);
        f.open(QIODevice::WriteOnly);
        f.write("[Patient]\r\nCleUnique=77\r\nNom=Durand\r\nPrenom=Ana\r\nSexe=" + sexe + "\r\nDateNaissance=" + date
                + "\r\n[DossierMedical]\r\nPoids=64.5\r\nTaille=1.70\r\n");
    };
    write("20030115", "2");
    EXPECT_TRUE(ImportExchangeFile(ekCouplingIni, ini));
    // "1.70" is 170 cm, where the old program stored the default 60: no patient is 3 cm tall
    EXPECT_EQ(patientField("DURAND", "TAILLE"), "170");
    EXPECT_EQ(patientField("DURAND", "SEXE"), "F");
    EXPECT_EQ(patientField("DURAND", "FLAG1"), "77");
    EXPECT_EQ(patientField("DURAND", "BIRTHDT"), orvo::common::DateToStr(QDate(2003, 1, 15)));
    EXPECT_TRUE(QFile::exists(ini));
    // under US formats the digits still give the day
    auto us = orvo::common::frenchFormatSettings();
    us.ShortDateFormat = "MM/dd/yyyy";
    us.DecimalSeparator = '.';
    orvo::common::setFormatSettings(us);
    write("19991231", "1");
    // same name, other birth date: "Oui" re-dates her
    dialogs.answerDialog("fmNamesake", [](QDialog* d) {
        static_cast<TfmNamesake*>(d)->btnYes->click();
        return d->result();
    });
    EXPECT_TRUE(ImportExchangeFile(ekCouplingIni, ini));
    dbe::Table t(folder->data(), "Patient.DB");
    t.setFilter("NOM='DURAND'");
    t.setFiltered(true);
    t.Open();
    EXPECT_EQ(t.RecordCount(), 1);
    EXPECT_EQ(t.FieldByName("BIRTHDT")->AsDate(), QDate(1999, 12, 31));
    EXPECT_EQ(t.FieldByName("SEXE")->AsString(), "M");
    EXPECT_EQ(t.FieldByName("POIDS")->AsString(), "64.5");
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    // any other sex is a blank
    write("19991231", "3");
    EXPECT_TRUE(ImportExchangeFile(ekCouplingIni, ini));
    EXPECT_EQ(patientField("DURAND", "SEXE"), "");
    EXPECT_EQ(patientField("DURAND", "BIRTHDT"), orvo::common::DateToStr(QDate(1999, 12, 31)));
    EXPECT_FALSE(ImportExchangeFile(ekCouplingIni, AppDir + "ABSENT.INI"));
}

TEST_F(ExchangeTest, WhatThePracticeSoftwareWritesMeanwhileStays)
{
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(record("A", "PREMIER"));
    f.close();
    // an append between the reading and the rewrite: it stays, byte for byte
    {
        TCommandList list;
        ASSERT_TRUE(list.LoadExchangeText(file));
        EXPECT_EQ(list.Apply(*p.data), 1);
        f.open(QIODevice::Append);
        f.write(record("M", "PREMIER", "02/01/1970", "90"));
        f.close();
        list.FinishExchangeText();
    }
    EXPECT_EQ(waiting(file), record("M", "PREMIER", "02/01/1970", "90"));
    EXPECT_EQ(patientField("PREMIER", "POIDS"), "70,5");
    // a file rewritten meanwhile is left as it is
    {
        TCommandList list;
        ASSERT_TRUE(list.LoadExchangeText(file));
        EXPECT_EQ(list.Apply(*p.data), 1);   // M: the weight
        f.open(QIODevice::WriteOnly);
        f.write(record("A", "AUTRE"));
        f.close();
        list.FinishExchangeText();
    }
    EXPECT_EQ(patientField("PREMIER", "POIDS"), "90");
    EXPECT_EQ(readFile(file), record("A", "AUTRE"));
    // a record set aside from a file rewritten meanwhile is kept once, when it leaves the file
    QFile::remove(AppDir + "EXCHANGE.REJ");
    f.open(QIODevice::WriteOnly);
    f.write(record("X", "REFUSE"));
    f.close();
    {
        TCommandList list;
        ASSERT_TRUE(list.LoadExchangeText(file));
        EXPECT_EQ(list.Apply(*p.data), 0);
        f.open(QIODevice::WriteOnly);
        f.write(record("X", "AUTREFOIS"));
        f.close();
        list.FinishExchangeText();
    }
    EXPECT_FALSE(rejected().contains("REFUSE"));
    f.open(QIODevice::WriteOnly);
    f.write(record("X", "REFUSE"));
    f.close();
    ImportExchangeFile(ekExchangeText, file);
    EXPECT_EQ(rejected().count("REFUSE"), 1);
    EXPECT_EQ(readFile(file), QByteArray());
    // M of nobody changes nothing and leaves the file
    f.open(QIODevice::WriteOnly);
    f.write(record("M", "PERSONNE"));
    f.close();
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(patientField("PERSONNE", "NOM"), "<none>");
    EXPECT_EQ(readFile(file), QByteArray());
}

// A file longer than the read limit is taken piece by piece, in whole records, to its end.
TEST_F(ExchangeTest, AFileOverTheReadLimitIsTakenPieceByPieceInWholeRecords)
{
    // ten records set aside with a 100 KB name each, then one that crosses the read limit
    // and a last one after it
    const QByteArray longName(100000, 'x');
    QByteArray setAside;
    for (int i = 0; i < 10; ++i)
        setAside += record("X", longName);
    const QByteArray crossing = record("X", longName);
    const QByteArray first = record("A", "DEBUT");
    ASSERT_LT(first.size() + setAside.size(), kExchangeReadLimit);
    ASSERT_GT(first.size() + setAside.size() + crossing.size(), kExchangeReadLimit);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(first + setAside + crossing + record("A", "APRES"));
    f.close();

    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(patientField("DEBUT", "NOM"), "DEBUT");
    EXPECT_EQ(patientField("APRES", "NOM"), "APRES");
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(readFile(AppDir + "EXCHANGE.REJ").count("commande inconnue : X"), 11);
}

// The patient page keeps names as typed; the practice software writes them upper-cased, with or
// without their accents. Its records find the patient all the same, and a record that finds
// nobody is set aside with why, never dropped.
TEST_F(ExchangeTest, RecordsFindPatientsWhateverTheCaseAndAccentsOfTheirNames)
{
    Seed seed(folder->data());
    const int obrien = seed.patient({.nom = "O'Brien", .prenom = "Seán", .birth = QDate(1980, 2, 29)});
    const int durand = seed.patient({.nom = "Durand", .prenom = "Jean-François", .birth = QDate(1950, 1, 1)});
    const int dartagnan = seed.patient({.nom = "D'Artagnan", .prenom = "Charles", .birth = QDate(1970, 1, 2)});
    const int zoe = seed.patient({.nom = "Zoé", .prenom = "Lætitia", .birth = QDate(1990, 5, 6)});
    p.data->tPat.Refresh();
    const int patients = folder->rows(folder->data(), "Patient.DB");
    struct Case {
        QByteArray record;
        int patient;
    };
    const std::vector<Case> cases{
        {person("A", "O'BRIEN", "SEÁN", "29/02/1980", "Cork"), obrien},
        {person("A", "O'BRIEN", "SEAN", "29/02/1980", "Galway"), obrien},
        {person("M", "DURAND", "JEAN-FRANÇOIS", "01/01/1950", "Paris"), durand},
        {person("M", "durand", "jean-francois", "01/01/1950", "Dijon"), durand},
        {person("M", "ZOE", "LAETITIA", "06/05/1990", "Nice"), zoe},
        {person("R", "D'ARTAGNAN", "CHARLES"), dartagnan},
        {person("R", "d'artagnan", "Charles"), dartagnan},
    };
    for (const Case& c : cases) {
        const std::string what = c.record.left(c.record.indexOf("\r\n0")).toStdString();
        p.data->tPat.First();
        EXPECT_TRUE(run(c.record)) << what;
        EXPECT_EQ(readFile(file), QByteArray()) << what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients) << what;
        EXPECT_EQ(p.data->tPat.FieldByName("PK_PAT")->AsInteger(), c.patient) << what;
        if (!c.record.startsWith("R")) {
            const QString town = QString::fromUtf8(c.record.split('\r').at(9)).trimmed();
            EXPECT_EQ(Seed(folder->data()).value("Patient.DB", "PK_PAT", c.patient, "VILLE").toString(), town) << what;
        }
    }
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_FALSE(QFile::exists(AppDir + "EXCHANGE.REJ"));

    // nobody of that name: set aside, and said for the commands that would show the patient
    for (const QByteArray cmd : {"M", "S", "R"}) {
        dialogs.clear();
        EXPECT_TRUE(run(person(cmd, "PERSONNE", "Paul"))) << cmd.toStdString();
        EXPECT_EQ(readFile(file), QByteArray());
        EXPECT_EQ(rejected().count("patient introuvable\r\n" + cmd + "\r\nPERSONNE\r\nPaul\r\n"), 1) << cmd.toStdString();
        const QString setAside = "1 enregistrement mis de côté dans EXCHANGE.REJ :\n- patient introuvable (1)";
        EXPECT_EQ(messages(), QStringList{cmd == "S" ? setAside : "Introuvable : PERSONNE PAUL\n" + setAside})
            << cmd.toStdString();
    }
}

// NUL, SOH, escape sequences and the C1 controls never reach the patient table: such a record is
// set aside with the line that holds them, written readably; the records around it are applied.
TEST_F(ExchangeTest, ARecordWithControlCharactersIsSetAsideAndTheOthersApplied)
{
    struct Case {
        QByteArray record;
        QString reason, kept;
    };
    const std::vector<Case> cases{
        {person("A", QByteArray("NUL\0NOM", 7)), "caractère de contrôle ligne 2", "NUL\\x00NOM"},
        {person("A", "SOH", "Jean", "02/01/1970", "Lyon", "1 rue\x01Haute"), "caractère de contrôle ligne 9", "1 rue\\x01Haute"},
        {person("A", "ESC", "Jean", "02/01/1970", "\x1b[2J\x1b]0;titre\x07Lyon"), "caractère de contrôle ligne 10",
         "\\x1B[2J\\x1B]0;titre\\x07Lyon"},
        {person("A", "CSI\xc2\x9b" "31m"), "caractère de contrôle ligne 2", "CSI\\x9B31m"},
        {person("A\x7f", "DEL"), "caractère de contrôle ligne 1", "A\\x7F"},
    };
    QByteArray content = person("A", "AVANT");
    for (const Case& c : cases)
        content += c.record + person("A", "ENTRE" + QByteArray::number(&c - cases.data()));
    content += person("A", "APRES");
    const int patients = folder->rows(folder->data(), "Patient.DB");
    EXPECT_TRUE(run(content));
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients + 2 + int(cases.size()));
    EXPECT_EQ(patientField("AVANT", "NOM"), "AVANT");
    EXPECT_EQ(patientField("ENTRE4", "NOM"), "ENTRE4");
    EXPECT_EQ(patientField("APRES", "NOM"), "APRES");
    const QByteArray rej = readFile(AppDir + "EXCHANGE.REJ");
    const QString text = QString::fromUtf8(rej);
    for (const Case& c : cases) {
        EXPECT_TRUE(text.contains("2024-03-01 10:20:30 " + c.reason + "\r\n")) << c.reason.toStdString();
        EXPECT_TRUE(text.contains(c.kept + "\r\n")) << c.kept.toStdString();
    }
    // the file that keeps them holds no control character but its line ends
    EXPECT_FALSE(std::any_of(rej.cbegin(), rej.cend(), [&](char b) {
        return (uchar(b) < 0x20 && b != '\r' && b != '\n') || uchar(b) == 0x7f;
    }));
    EXPECT_FALSE(text.contains(QChar(0x9b)));
}

// A record that does not end within the read limit is set aside (its start and why), and the
// reading goes on with the records after it, in this reading and the next ones.
TEST_F(ExchangeTest, ARecordLongerThanTheReadLimitIsSetAsideAndTheReadingGoesOn)
{
    const QByteArray longAddress(kExchangeReadLimit + kExchangeReadLimit / 2, 'a');
    const QByteArray huge = person("A", "ENORME", "Jean", "02/01/1970", "Lyon", longAddress);
    const QByteArray reason = "2024-03-01 10:20:30 enregistrement trop long : plus de 1048576 octets\r\nA\r\nENORME\r\n";
    EXPECT_TRUE(run(huge + person("A", "SUIVANT") + huge + person("A", "DERNIER")));
    EXPECT_EQ(patientField("SUIVANT", "NOM"), "SUIVANT");
    EXPECT_EQ(patientField("DERNIER", "NOM"), "DERNIER");
    EXPECT_EQ(patientField("ENORME", "NOM"), "<none>");
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(readFile(AppDir + "EXCHANGE.REJ").count(reason), 2);
    EXPECT_LT(readFile(AppDir + "EXCHANGE.REJ").size(), 4 * kRejectedPart);

    // one still being written (its last lines not there yet) waits, and what follows it later
    // is applied once it is whole; meanwhile the file holds a record (COUPLAGE.INI is not read
    // in its place)
    const qsizetype cut = huge.indexOf(longAddress) + longAddress.size() - 10;
    EXPECT_TRUE(run(huge.left(cut)));
    EXPECT_EQ(readFile(file), huge.left(cut));
    EXPECT_EQ(readFile(AppDir + "EXCHANGE.REJ").count(reason), 2);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(huge.mid(cut) + person("A", "PLUSTARD"));
    f.close();
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(patientField("PLUSTARD", "NOM"), "PLUSTARD");
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(readFile(AppDir + "EXCHANGE.REJ").count(reason), 3);
}

// Records set aside are kept in EXCHANGE.REJ before they leave EXCHANGE.TXT: when that file
// cannot be written, nothing leaves, and the error is said once until a writing succeeds.
TEST_F(ExchangeTest, WhenTheSetAsideFileCannotBeWrittenNothingLeaves)
{
    const QString rej = AppDir + "EXCHANGE.REJ";
    ASSERT_TRUE(QDir().mkpath(rej));   // a folder where the file should be
    const QByteArray content = person("A", "GARDE") + record("X", "MAUVAIS") + person("A", "AUSSI");
    const QString error = "Impossible d'écrire le fichier " + QDir::toNativeSeparators(rej);
    const QString setAside = "1 enregistrement mis de côté dans EXCHANGE.REJ :\n- commande inconnue (1)";
    for (int reading = 0; reading < 2; ++reading) {
        EXPECT_TRUE(run(content));
        EXPECT_EQ(readFile(file), content) << reading;
        EXPECT_EQ(messages(), QStringList{error}) << reading;
    }
    ASSERT_TRUE(QDir(rej).removeRecursively());
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(rejected().count("commande inconnue : X"), 1);
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='GARDE'"), 1);
    EXPECT_EQ(messages(), (QStringList{error, setAside}));
    // failing again later: said again
    ASSERT_TRUE(QFile::remove(rej));
    ASSERT_TRUE(QDir().mkpath(rej));
    EXPECT_TRUE(run(content));
    EXPECT_EQ(messages(), (QStringList{error, setAside, error}));
    ASSERT_TRUE(QDir(rej).removeRecursively());
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(readFile(file), QByteArray());
}

// Files of every shape the practice software may leave: a record with a line missing or one too
// many, empty or blank-padded names, CR-only line ends, over-long names, numbers and dates that
// are none. Each ends with no junk patient, no S applied from a record that does not fit, the
// good records applied, and what does not fit in EXCHANGE.REJ with why.
TEST_F(ExchangeTest, MalformedFilesMakeNoJunkPatientAndTheGoodRecordsApply)
{
    Seed seed(folder->data());
    seed.patient({.nom = "CIBLE", .prenom = "Jean"});
    seed.patient({.nom = "BETA ", .prenom = "Anne"});   // written with a blank by an older version
    p.data->tPat.Refresh();
    answerConfirm(orvo::platform::mrOk);   // a deletion applied would go through
    const QByteArray name300(300, 'N');
    const QString name30(30, QLatin1Char('N'));
    struct Case {
        const char* what;
        QByteArray text;
        QStringList present, absent;   // NOM of the patients
        QStringList reasons;           // what EXCHANGE.REJ receives, in order
        int added;                     // patients added
    };
    const std::vector<Case> cases{
        {"a line missing",
         reshaped(person("A", "COURT"), "\r\n", 11) + person("A", "ANNETTE", "Marie", "04/04/1984") + person("A", "SUIVANT"),
         {"ANNETTE", "SUIVANT"}, {"COURT", "MARIE"}, {"enregistrement de 11 lignes au lieu de 12"}, 2},
        {"a line missing before an unknown letter",
         reshaped(person("A", "COURTE"), "\r\n", 11) + record("X", "INCONNU") + person("A", "APRESX"), {"APRESX"},
         {"COURTE", "INCONNU"}, {"enregistrement de 11 lignes au lieu de 12", "commande inconnue : X"}, 1},
        {"a line too many", reshaped(person("A", "LONG"), "\r\n", -1, "surplus") + person("A", "APRESLONG"),
         {"APRESLONG"}, {"LONG", "A"}, {"enregistrement de 13 lignes au lieu de 12"}, 1},
        {"S with a line missing", reshaped(person("S", "CIBLE"), "\r\n", 11) + person("A", "APRESS"),
         {"CIBLE", "APRESS"}, {}, {"enregistrement de 11 lignes au lieu de 12"}, 1},
        {"S with a weight that is no number", record("S", "CIBLE", "02/01/1970", "abc"), {"CIBLE"}, {},
         {"poids invalide : abc"}, 0},
        {"a birth date that is no date", person("A", "DATEFAUSSE", "Jean", "31/02/1980"), {}, {"DATEFAUSSE"},
         {"date de naissance invalide : 31/02/1980"}, 0},
        {"empty names", person("A", "", "") + person("A", "   ", "Jean") + person("A", "SANSPRENOM", " "), {}, {"", "SANSPRENOM"},
         {"nom ou prénom manquant", "nom ou prénom manquant", "nom ou prénom manquant"}, 0},
        {"line ends CR, LF and CR LF",
         reshaped(person("A", "RETOUR"), "\r") + reshaped(person("A", "RETOUR2"), "\r") + person("A", "MIXTE")
             + reshaped(person("A", "LIGNE"), "\n"),
         {"RETOUR", "RETOUR2", "MIXTE", "LIGNE"}, {}, {}, 4},
        {"blank-padded", "A \r\n  ALPHA  \r\n Anne \r\n 02/01/1970 \r\nM\r\n 70.5 \r\n170\r\n42\r\n\r\nLyon\r\n\r\n\r\n"
             + person("A", "ALPHA", "Anne") + person("A", "BETA", "Anne"),
         {"ALPHA", "BETA"}, {"BETA "}, {}, 1},
        {"a name longer than the table keeps",
         person("A", name300) + person("A", name300) + person("M", name300, "Jean", "02/01/1970", "Paris"), {}, {name30},
         QStringList(3, "nom trop long (30 caractères au plus) : " + QString(40, 'N') + "..."), 0},
    };
    for (const Case& c : cases) {
        const int before = folder->rows(folder->data(), "Patient.DB");
        const QString rejBefore = rejected();
        EXPECT_TRUE(run(c.text)) << c.what;
        EXPECT_EQ(waiting(file), QByteArray()) << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), before + c.added) << c.what;
        for (const QString& nom : c.present)
            EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='" + nom + "'"), 1) << c.what << " " << nom.toStdString();
        for (const QString& nom : c.absent)
            EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='" + nom + "'"), 0) << c.what << " " << nom.toStdString();
        const QString rej = rejected().mid(rejBefore.size());
        QStringList reasons;
        for (const QString& line : rej.split("\r\n"))
            if (line.startsWith("2024-03-01 10:20:30 "))
                reasons << line.mid(20);
        EXPECT_EQ(reasons, c.reasons) << c.what;
    }
    // what the records said, trimmed and cut as the table keeps names
    EXPECT_EQ(patientField("ALPHA", "PRENOM"), "ANNE");
    EXPECT_EQ(patientField("RETOUR2", "VILLE"), "Lyon");
    EXPECT_EQ(patientField("ANNETTE", "PRENOM"), "MARIE");
    EXPECT_EQ(patientField("ANNETTE", "BIRTHDT"), orvo::common::DateToStr(QDate(1984, 4, 4)));
}

// After a reading, one message says how many records went to EXCHANGE.REJ and why, with the
// names M and R found nobody for.
TEST_F(ExchangeTest, OneMessageSaysWhatWasSetAsideAndWhy)
{
    EXPECT_TRUE(run(person("A", "BON") + record("X", "INCONNU") + reshaped(person("A", "COURT"), "\r\n", 11)
                    + person("R", "PERSONNE", "Paul") + person("S", "NULLEPART", "Paul") + person("A", "BON2")));
    EXPECT_EQ(patientField("BON", "NOM"), "BON");
    EXPECT_EQ(patientField("BON2", "NOM"), "BON2");
    EXPECT_EQ(messages(), QStringList{"Introuvable : PERSONNE PAUL\n"
                                      "4 enregistrements mis de côté dans EXCHANGE.REJ :\n"
                                      "- commande inconnue (1)\n"
                                      "- lignes manquantes ou en trop (1)\n"
                                      "- patient introuvable (2)"});
    const QString rej = rejected();
    for (const char* reason : {"commande inconnue : X", "enregistrement de 11 lignes au lieu de 12", "patient introuvable"})
        EXPECT_TRUE(rej.contains(QString("2024-03-01 10:20:30 ") + reason + "\r\n")) << reason;
    // a reading that sets nothing aside says nothing
    dialogs.clear();
    EXPECT_TRUE(run(person("A", "BON")));
    EXPECT_TRUE(messages().isEmpty());
}

namespace {

// A file as the practice software writes it, its lines given joined by '|': each line ended by
// CR LF ("A|NOM|" is the lines "A", "NOM" and "").
QByteArray lines(const QByteArray& joined)
{
    QByteArray out;
    for (const QByteArray& l : joined.split('|'))
        out += l + "\r\n";
    return out;
}

// A record that fits, of the patient NOM.
QByteArray good(const QByteArray& nom, const QByteArray& prenom = "PAUL", const QByteArray& birth = "03/03/1983")
{
    return lines("A|" + nom + "|" + prenom + "|" + birth + "|M|70|175|42||||");
}

// The groups that entered EXCHANGE.REJ: their reason and how many lines it kept of them.
QList<std::pair<QString, int>> setAsideGroups(const QString& rej)
{
    QList<std::pair<QString, int>> groups;
    QStringList l = rej.split("\r\n");
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    for (const QString& line : l)
        if (line.startsWith("2024-03-01 10:20:30 "))
            groups.append({line.mid(20), 0});
        else if (!groups.isEmpty())
            ++groups.last().second;
    return groups;
}

} // namespace

// Files where a record has a line missing or one too many, with blank lines in the places a
// field or a separator could be, and stray lines beside good records: the malformed record
// changes, adds and deletes no patient, each good record beside it is applied, and EXCHANGE.REJ
// receives each group that does not fit with what is wrong in it.
TEST_F(ExchangeTest, AMalformedRecordChangesNoPatientAndEveryGoodNeighbourApplies)
{
    Seed seed(folder->data());
    seed.patient({.nom = "ALPHA", .prenom = "ANNE", .sexe = "F", .birth = QDate(1970, 1, 1)});
    seed.patient({.nom = "BRAVO", .prenom = "BRUNO", .sexe = "M", .birth = QDate(1980, 2, 2)});
    seed.patient({.nom = "SANSDATE", .prenom = "PAUL", .birth = QDate()});
    {
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("NOM", "ALPHA"));
        t.Edit();
        t.FieldByName("POIDS")->setAsString("60");
        t.FieldByName("TAILLE")->setAsString("165");
        t.Post();
    }
    p.data->tPat.Refresh();
    answerConfirm(orvo::platform::mrOk);   // a deletion applied would go through
    const QByteArray nul(64, '\0');
    struct Case {
        const char* what;
        QByteArray text;
        QStringList added;                        // NOM of the patients the file adds
        QList<std::pair<QString, int>> setAside;  // reason and lines kept, in order
    };
    const std::vector<Case> cases{
        // a line missing, a blank line taking its place
        {"M without its sex line, then the last empty line", lines("M|ALPHA|ANNE|01/01/1970|61|166|38||||") + "\r\n", {},
         {{"taille invalide : 38 (de 50 à 280 cm) (une ligne manque ou est en trop ?)", 12}}},
        {"the same M, an empty line, a good A", lines("M|ALPHA|ANNE|01/01/1970|61|166|38||||") + "\r\n" + good("GOODX"),
         {"GOODX"}, {{"taille invalide : 38 (de 50 à 280 cm) (une ligne manque ou est en trop ?)", 12}}},
        {"S without its weight line, an empty line, a good A",
         lines("S|BRAVO|BRUNO|02/02/1980|M|180|42||||") + "\r\n" + good("GOODB"), {"GOODB"},
         {{"taille invalide : 42 (de 50 à 280 cm) (une ligne manque ou est en trop ?)", 12}}},
        {"the same S, a good A, the last empty line", lines("S|BRAVO|BRUNO|02/02/1980|M|180|42||||") + good("GOODZ") + "\r\n",
         {"GOODZ"}, {{"enregistrement de 11 lignes au lieu de 12", 11}}},
        {"A without its sex line, a good A, the last empty line",
         lines("A|SHIFTA|ANNA|01/01/1990|60|165|38||||") + good("GOODY") + "\r\n", {"GOODY"},
         {{"enregistrement de 11 lignes au lieu de 12", 11}}},
        {"an empty line slipped in after the sex: 13 lines, then a good A",
         lines("A|EXTRABL|ANNA|01/01/1990|F||60|165|38||||") + good("GOODV"), {"GOODV"},
         {{"pointure invalide : 165 (de 10 à 60) (une ligne manque ou est en trop ?)", 12}}},
        // stray lines beside good records
        {"a lone S before a good A", "S\r\n" + lines("A|GOODD|OK|05/05/1985|M|70|175|42||||"), {"GOODD"},
         {{"ligne isolée : S", 1}}},
        {"a 13th line R, then a good A", good("TREIZE") + "R\r\n" + lines("A|FOLLOWB|ER|06/06/1986|M|70|170|41||||"),
         {"TREIZE", "FOLLOWB"}, {{"ligne isolée : R", 1}}},
        {"a closing FIN", good("AVANTFIN") + "FIN\r\n", {"AVANTFIN"}, {{"ligne isolée : FIN", 1}}},
        {"NUL bytes after the last record", good("AVANTNUL") + nul, {"AVANTNUL"},
         {{"ligne isolée : " + QString("\\x00").repeated(40) + "...", 1}}},
        // birth dates a patient cannot have, and S of a patient named otherwise
        {"a birth date in the future", lines("A|FUTUR|FELIX|01/01/2090|M|70|175|42||||") + good("GOODF"), {"GOODF"},
         {{"date de naissance dans le futur : 01/01/2090", 12}}},
        {"a year of two digits", lines("A|DEUXCHIFFRES|JEAN|03/03/45|M|70|175|42||||") + good("GOODT"), {"GOODT"},
         {{"date de naissance invalide : 03/03/45 (année sur quatre chiffres attendue)", 12}}},
        {"S with another birth date", lines("S|BRAVO|BRUNO|03/03/1980|M|80|180|42||||"), {},
         {{"patient introuvable", 12}}},
        {"S without a birth date", lines("S|SANSDATE|PAUL||M|80|180|42||||"), {}, {{"date de naissance manquante", 12}}},
    };
    for (const Case& c : cases) {
        const int before = folder->rows(folder->data(), "Patient.DB");
        const QString rejBefore = rejected();
        dialogs.clear();
        EXPECT_TRUE(run(c.text)) << c.what;
        EXPECT_EQ(waiting(file), QByteArray()) << c.what;
        // no patient changed, added or deleted from the malformed record
        EXPECT_EQ(patientField("ALPHA", "POIDS"), "60") << c.what;
        EXPECT_EQ(patientField("ALPHA", "TAILLE"), "165") << c.what;
        EXPECT_EQ(patientField("ALPHA", "SEXE"), "F") << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='BRAVO'"), 1) << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='SANSDATE'"), 1) << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), before + c.added.size()) << c.what;
        for (const QString& nom : c.added)
            EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='" + nom + "'"), 1) << c.what << " " << nom.toStdString();
        EXPECT_EQ(setAsideGroups(rejected().mid(rejBefore.size())), c.setAside) << c.what;
    }
    EXPECT_TRUE(confirmTexts.isEmpty());
    EXPECT_FALSE(dialogs.shownTexts().contains("fmNamesake"));
}

// A birth date that is no date of a patient never reaches the question about another birth
// date: "03/03/45" for a patient born in 1945 would be read as 2045 and, with "Oui" the default
// answer, rewrite a true birth date into the future.
TEST_F(ExchangeTest, ABirthDateOfTwoDigitsOrInTheFutureIsSetAsideBeforeAnyQuestion)
{
    Seed(folder->data()).patient({.nom = "DUPONT", .prenom = "JEAN", .birth = QDate(1945, 3, 3)});
    p.data->tPat.Refresh();
    // the birth dates of the patients of that name
    auto births = [&] {
        QList<QDate> d;
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("NOM")->AsString() == "DUPONT")
                d << (t.FieldByName("BIRTHDT")->IsNull() ? QDate() : t.FieldByName("BIRTHDT")->AsDate());
        std::sort(d.begin(), d.end());
        return d;
    };
    const QList<QDate> before = births();
    ASSERT_TRUE(before.contains(QDate(1945, 3, 3)));
    const QString future = orvo::common::DateToStr(QDate::currentDate().addDays(1));
    // "Oui" would re-date him, were the question asked
    int asked = 0;
    dialogs.answerDialog("fmNamesake", [&](QDialog* d) {
        ++asked;
        auto* w = static_cast<TfmNamesake*>(d);
        w->lbNamesakes->setCurrentRow(0);
        w->btnYes->click();
        return d->result();
    });
    for (const QString& birth : {QString("03/03/45"), QString("3/3/45"), QString("03/03/2045"), future}) {
        dialogs.clear();
        EXPECT_TRUE(run(lines("A|DUPONT|JEAN|" + birth.toUtf8() + "|M|70|175|42||||")));
        EXPECT_EQ(births(), before) << birth.toStdString();
        ASSERT_EQ(messages().size(), 1) << birth.toStdString();
        EXPECT_TRUE(messages()[0].startsWith("1 enregistrement mis de côté dans EXCHANGE.REJ :\n- date de naissance"))
            << messages()[0].toStdString();
    }
    EXPECT_EQ(asked, 0);
    // today is a birth date a patient can have
    dialogs.clear();
    dialogs.answerDialog("fmNamesake", [](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_TRUE(run(lines("A|DUPONT|JEAN|" + orvo::common::DateToStr(QDate::currentDate()).toUtf8() + "|M|3|50|10||||")));
    EXPECT_EQ(births().size(), before.size() + 1);
}

// COUPLAGE.INI has the checks of EXCHANGE.TXT: a patient without a name, or whose birth date is
// none a patient can have, is not stored, and one message says why; a correct date is stored as
// it is written.
TEST_F(ExchangeTest, CouplageIniRefusesWhatTheExchangeFileRefuses)
{
    const QString ini = AppDir + "COUPLAGE.INI";
    struct Case {
        QByteArray nom, prenom, date;
        QDate stored;      // invalid: nothing is stored
        QString message;   // the refusal's reason
    };
    const std::vector<Case> cases{
        {"", "", "19450303", {}, "nom ou prénom manquant"},
        {"Sansprenom", "  ", "19450303", {}, "nom ou prénom manquant"},
        {"Bissextile", "Eve", "20250231", {}, "date de naissance invalide : 20250231"},
        {"Treize", "Eve", "20251301", {}, "date de naissance invalide : 20251301"},
        {"Futur", "Eve", "20900101", {}, "date de naissance dans le futur : 20900101"},
        // the old program stored 15/01/2003 for an empty date; refused and said, as a false birth date would stay unseen
        {"Vide", "Eve", "", {}, "date de naissance manquante"},
        {"Courte", "Eve", "03/03/45", {}, "date de naissance invalide : 03/03/45 (année sur quatre chiffres attendue)"},
        {"Texte", "Eve", "hier", {}, "date de naissance invalide : hier"},
        {"Huit", "Eve", "19450303", QDate(1945, 3, 3), {}},
        {"Dix", "Eve", "03/03/1945", QDate(1945, 3, 3), {}},
    };
    for (const Case& c : cases) {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Patient]\r\nNom=" + c.nom + "\r\nPrenom=" + c.prenom + "\r\nDateNaissance=" + c.date + "\r\nSexe=1\r\n");
        f.close();
        const int before = folder->rows(folder->data(), "Patient.DB");
        dialogs.clear();
        EXPECT_TRUE(ImportExchangeFile(ekCouplingIni, ini)) << c.nom.toStdString();
        if (c.stored.isValid()) {
            EXPECT_TRUE(messages().isEmpty()) << c.nom.toStdString();
            EXPECT_EQ(patientField(QString(c.nom).toUpper(), "BIRTHDT"), orvo::common::DateToStr(c.stored));
        } else {
            EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), before) << c.nom.toStdString();
            EXPECT_EQ(messages(), QStringList{"Le patient de COUPLAGE.INI n'est pas enregistré : " + c.message + "."});
        }
        EXPECT_TRUE(QFile::exists(ini));
    }
}

// Whether a failure keeps the record waiting (the folder's or the table's) or sets it aside (the
// record's own).
TEST(ExchangeConversions, AFailureOfTheFolderOrTheTableIsNoFaultOfTheRecord)
{
    using dbe::EngineError;
    namespace Err = dbe::Err;
    const std::vector<std::pair<EngineError, bool>> engine{
        {EngineError(Err::FileLocked, "Table is locked"), true},
        {EngineError(Err::TableReadOnly, "Table is read only."), true},
        {EngineError(Err::ReadOnlyDir, "Directory is read only."), true},
        {EngineError(Err::WriteErr, "Write error", 10), true},
        {EngineError(Err::FileCorrupt, "Corrupt file"), true},
        {EngineError(Err::HeaderCorrupt, "Corrupt table/index header."), true},
        {EngineError(Err::NoSuchTable, "Table does not exist."), true},
        {EngineError(Err::QueryBase, "database or disk is full", 13), true},
        {EngineError(Err::QueryBase, "attempt to write a readonly database", 8), true},
        {EngineError(Err::KeyViol, "Key violation.", 19), false},
        {EngineError(Err::ReqdErr, "Field value required."), false},
    };
    for (const auto& [e, place] : engine)
        EXPECT_EQ(TCommandList::isPlaceError(e), place) << e.Message().toStdString();
    EXPECT_TRUE(TCommandList::isPlaceError(dbe::DatabaseError("Patient.DB: Cannot modify a read-only dataset")));
    EXPECT_FALSE(TCommandList::isPlaceError(dbe::DatabaseError("Field 'NOM' not found")));
    EXPECT_FALSE(TCommandList::isPlaceError(std::runtime_error("x")));
}

namespace {

// A folder made read-only for this thread the way a practice's share can be: a read-only bind
// mount over it, in a mount namespace of the thread's own (the tests run as root, whom a
// folder's mode does not stop), removed again by the destructor. `error` says why it could not
// be made.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(QFile::encodeName(path))
    {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) != 0) {
            error = std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (::mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            error = std::strerror(errno);
    }
    ~ReadOnlyFolder() { release(); }
    void release()
    {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
        mounted_ = false;
    }
    std::string error;

private:
    QByteArray path_;
    bool mounted_ = false;
};

} // namespace

// A DATA folder that cannot be written is no fault of the records: they stay in EXCHANGE.TXT,
// one French message says so, and they are applied at the first notice once the folder can be
// written again. Only a record wrong in itself goes to EXCHANGE.REJ.
TEST_F(ExchangeTest, RecordsTheFolderCannotTakeWaitForTheNextNotice)
{
    const QByteArray wrong = lines("A|SANSSEXE|ANNA|01/01/1990|60|165|38||||") + "\r\n";
    const QByteArray waitingRecords = good("NOUVEAU") + lines("M|DUPONT|Jean|02/01/1970|M|88|170|42||||")
                                      + lines("R|DUPONT|Jean|02/01/1970|M|88|170|42||||");
    const int patients = folder->rows(folder->data(), "Patient.DB");
    const QString weight = patientField("DUPONT", "POIDS");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wrong + waitingRecords);
    }
    {
        ReadOnlyFolder readOnly(folder->data());
        if (!readOnly.error.empty())
            GTEST_SKIP() << "no read-only mount here: " << readOnly.error;
        ASSERT_FALSE(QFile(folder->data() + "/essai").open(QIODevice::WriteOnly));
        for (int notice = 0; notice < 2; ++notice) {
            dialogs.clear();
            bool shown = true;
            EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file, &shown));
            EXPECT_EQ(waiting(file), waitingRecords) << notice;
            EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients);
            EXPECT_EQ(patientField("DUPONT", "POIDS"), weight);
            // said once, in French, naming the table and where the records are
            const QStringList said = messages();
            ASSERT_EQ(said.size(), notice == 0 ? 2 : 1) << said.join('|').toStdString();
            EXPECT_TRUE(said[0].contains("lecture seule")) << said[0].toStdString();
            EXPECT_TRUE(said[0].contains("gardés dans EXCHANGE.TXT")) << said[0].toStdString();
            EXPECT_FALSE(said[0].contains("read-only")) << said[0].toStdString();
            if (notice == 0) {
                EXPECT_EQ(said[1], "1 enregistrement mis de côté dans EXCHANGE.REJ :\n- taille invalide (1)");
            }
        }
        EXPECT_EQ(setAsideGroups(rejected()),
                  (QList<std::pair<QString, int>>{{"taille invalide : 38 (de 50 à 280 cm) (une ligne manque ou est en trop ?)", 12}}));
    }
    // writable again: the next notice applies them
    dialogs.clear();
    EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file));
    EXPECT_EQ(readFile(file), QByteArray());
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients + 1);
    EXPECT_EQ(patientField("NOUVEAU", "NOM"), "NOUVEAU");
    EXPECT_EQ(patientField("DUPONT", "POIDS"), "88");
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(setAsideGroups(rejected()).size(), 1);
}

namespace {

// A record of twelve lines from its first fields joined by '|', the others empty.
QByteArray rec(const QByteArray& joined)
{
    QList<QByteArray> l = joined.split('|');
    while (l.size() < 12)
        l << QByteArray();
    return lines(l.join('|'));
}

} // namespace

// The question of an A whose names are a known patient's with another birth date, without its
// window: what it names, and whom each answer changes.
TEST(ExchangeNamesake, TheQuestionNamesWhomItWouldChangeAndNonChangesNobody)
{
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    const Namesake first{1, "LEGRAND", "HELENE", QDate(1950, 5, 12), 3};
    const Namesake second{7, "Legrand", "Hélène", QDate(), 0};
    NamesakeQuestion one("LEGRAND", "HELENE", QDate(1975, 6, 15), {first});
    EXPECT_EQ(one.text(), "Ce patient existe avec une autre date de naissance. OUI pour mettre à jour la date de naissance ou "
                          "NON pour créer un autre patient\n\n"
                          "Patient reçu : LEGRAND HELENE, né(e) le 15/06/1975\n"
                          "Patient existant : N° Dossier 1, LEGRAND HELENE, né(e) le 12/05/1950, 3 examen(s)");
    EXPECT_EQ(one.answer(false), -1);
    EXPECT_EQ(one.answer(true), 1);

    NamesakeQuestion two("LEGRAND", "HELENE", QDate(1975, 6, 15), {first, second});
    EXPECT_EQ(two.text(), "2 patients portent ce nom avec une autre date de naissance. Choisissez celui dont la date de "
                          "naissance doit être mise à jour puis OUI, ou NON pour créer un autre patient\n\n"
                          "Patient reçu : LEGRAND HELENE, né(e) le 15/06/1975");
    EXPECT_EQ(two.rows(), (QStringList{"N° Dossier 1, LEGRAND HELENE, né(e) le 12/05/1950, 3 examen(s)",
                                       "N° Dossier 7, Legrand Hélène, sans date de naissance, 0 examen(s)"}));
    // nobody is chosen for her: "Oui" changes nobody until a patient is chosen
    EXPECT_FALSE(two.canUpdate());
    EXPECT_EQ(two.answer(true), -1);
    two.choose(1);
    EXPECT_EQ(two.answer(true), 7);
    EXPECT_EQ(two.answer(false), -1);
    two.choose(5);
    EXPECT_EQ(two.answer(true), -1);
}

// LEGRAND HELENE of 1950, with her examinations, and a record of a LEGRAND HELENE of 1975: Enter
// in the question keeps her as she is and makes the newcomer; "Oui" re-dates the patient chosen,
// and among several namesakes only the one chosen.
TEST_F(ExchangeTest, AnEnterOnTheBirthDateQuestionChangesNobodyAndOuiChangesThePatientChosen)
{
    Seed seed(folder->data());
    const int helene = seed.patient({.nom = "LEGRAND", .prenom = "HELENE", .birth = QDate(1950, 5, 12)});
    seed.exam(helene, 0, 0);
    seed.exam(helene, 0, 0);
    p.data->tPat.Refresh();
    auto births = [&] {
        QMap<int, QDate> b;
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            if (t.FieldByName("NOM")->AsString() == "LEGRAND")
                b.insert(t.FieldByName("PK_PAT")->AsInteger(), t.FieldByName("BIRTHDT")->AsDate());
        return b;
    };
    // what the window shows and how it is answered: Enter, or a row chosen then "Oui"
    struct Shown {
        QString title, text;
        QStringList rows;
        bool listShown = false, yesEnabled = false, noDefault = false, noFocus = false;
    };
    QList<Shown> shown;
    int chooseRow = -1;   // -1: Enter
    dialogs.answerDialog("fmNamesake", [&](QDialog* d) {
        auto* w = static_cast<TfmNamesake*>(d);
        Shown s{w->windowTitle(), w->labQuestion->text(), {}, !w->lbNamesakes->isHidden(), w->btnYes->isEnabled(),
                w->btnNo->isDefault(), w->focusWidget() == w->btnNo};
        for (int i = 0; i < w->lbNamesakes->count(); ++i)
            s.rows << w->lbNamesakes->item(i)->text();
        shown << s;
        w->show();
        if (chooseRow < 0) {
            QTest::keyClick(w, Qt::Key_Return);
        } else {
            if (w->lbNamesakes->isVisible())
                w->lbNamesakes->setCurrentRow(chooseRow);
            w->btnYes->click();
        }
        return w->result();
    });

    // Enter: a new patient, the one of 1950 as she was, her examinations hers
    EXPECT_TRUE(run(rec("A|LEGRAND|HELENE|15/06/1975|F|66|162|38")));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].title, "Brisal");
    EXPECT_TRUE(shown[0].text.endsWith(QString("Patient existant : N° Dossier %1, LEGRAND HELENE, né(e) le 12/05/1950, "
                                               "2 examen(s)").arg(helene)))
        << shown[0].text.toStdString();
    EXPECT_FALSE(shown[0].listShown);
    EXPECT_TRUE(shown[0].yesEnabled);
    EXPECT_TRUE(shown[0].noDefault);
    EXPECT_TRUE(shown[0].noFocus);
    QMap<int, QDate> b = births();
    ASSERT_EQ(b.size(), 2);
    EXPECT_EQ(b.value(helene), QDate(1950, 5, 12));
    const int newcomer = b.lastKey();
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB", QString("FK_PAT=%1").arg(helene)), 2);
    EXPECT_EQ(patientField("LEGRAND", "FLAG"), "");

    // two namesakes: how many, both listed, "Oui" only once one is chosen; the one chosen alone
    // takes the record's birth date
    chooseRow = 1;
    EXPECT_TRUE(run(rec("A|LEGRAND|HELENE|20/01/1980|F|66|162|38")));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[1].text.startsWith("2 patients portent ce nom")) << shown[1].text.toStdString();
    EXPECT_TRUE(shown[1].listShown);
    EXPECT_FALSE(shown[1].yesEnabled);
    EXPECT_TRUE(shown[1].noDefault);
    EXPECT_EQ(shown[1].rows,
              (QStringList{QString("N° Dossier %1, LEGRAND HELENE, né(e) le 12/05/1950, 2 examen(s)").arg(helene),
                           QString("N° Dossier %1, LEGRAND HELENE, né(e) le 15/06/1975, 0 examen(s)").arg(newcomer)}));
    b = births();
    EXPECT_EQ(b, (QMap<int, QDate>{{helene, QDate(1950, 5, 12)}, {newcomer, QDate(1980, 1, 20)}}));

    // nobody to answer (a run without anybody at the screen): a new patient
    dialogs.answerDialog("fmNamesake", [&](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_TRUE(run(rec("A|LEGRAND|HELENE|01/01/1990|F|66|162|38")));
    EXPECT_EQ(births().size(), 3);
    EXPECT_EQ(births().value(helene), QDate(1950, 5, 12));
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// Names that match two patients only once case and accents are folded: a record of either
// spelling where no patient's is exact changes, deletes and shows nobody, and is set aside naming
// both; a record of an exact spelling is that patient's.
TEST_F(ExchangeTest, ARecordMatchingTwoPatientsOnlyFoldedChangesNobody)
{
    Seed seed(folder->data());
    const int grave = seed.patient({.nom = "LEFÈVRE", .prenom = "JEAN", .birth = QDate(1965, 5, 5)});
    const int acute = seed.patient({.nom = "LÉFEVRE", .prenom = "JEAN", .birth = QDate(1965, 5, 5)});
    const int upper = seed.patient({.nom = "Martin", .prenom = "Paul", .birth = QDate(1971, 7, 7)});
    const int lower = seed.patient({.nom = "martin", .prenom = "paul", .birth = QDate(1971, 7, 7)});
    p.data->tPat.Refresh();
    answerConfirm(orvo::platform::mrOk);   // a deletion would go through
    const QString lefevres = QString("plusieurs patients correspondent : N° Dossier %1 (LEFÈVRE JEAN), N° Dossier %2 (LÉFEVRE JEAN)")
                                 .arg(grave)
                                 .arg(acute);
    const QString martins =
        QString("plusieurs patients correspondent : N° Dossier %1 (Martin Paul), N° Dossier %2 (martin paul)").arg(upper).arg(lower);
    struct Case {
        QByteArray text;
        QString setAside;   // empty: applied
    };
    const std::vector<Case> cases{
        {rec("S|LEFEVRE|JEAN|05/05/1965|M"), lefevres},
        {rec("M|LEFEVRE|JEAN|05/05/1965|M|99"), lefevres},
        {rec("A|Lefevre|Jean|05/05/1965|M|99"), lefevres},
        {rec("R|LEFEVRE|JEAN|05/05/1965"), lefevres},
        {rec("S|MARTIN|PAUL|07/07/1971|M"), martins},
        {rec("M|martin|paul|07/07/1971|M|99"), martins},
    };
    const int patients = folder->rows(folder->data(), "Patient.DB");
    for (const Case& c : cases) {
        dialogs.clear();
        const QString before = rejected();
        const int shownBefore = p.data->tPat.FieldByName("PK_PAT")->AsInteger();
        EXPECT_TRUE(run(c.text)) << c.text.left(12).toStdString();
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients) << c.text.left(12).toStdString();
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "POIDS='99'"), 0) << c.text.left(12).toStdString();
        EXPECT_EQ(p.data->tPat.FieldByName("PK_PAT")->AsInteger(), shownBefore);
        EXPECT_EQ(setAsideGroups(rejected().mid(before.size())), (QList<std::pair<QString, int>>{{c.setAside, 12}}));
        EXPECT_EQ(messages(), QStringList{"1 enregistrement mis de côté dans EXCHANGE.REJ :\n- plusieurs patients correspondent (1)"});
    }
    EXPECT_TRUE(confirmTexts.isEmpty());
    // an exact spelling is that patient's
    dialogs.clear();
    EXPECT_TRUE(run(rec("S|LEFÈVRE|JEAN|05/05/1965|M")));
    EXPECT_EQ(Seed(folder->data()).value("Patient.DB", "PK_PAT", grave, "NOM"), QVariant());
    EXPECT_EQ(Seed(folder->data()).value("Patient.DB", "PK_PAT", acute, "NOM").toString(), "LÉFEVRE");
    // the other one is then the only patient of that name
    EXPECT_TRUE(run(rec("M|LEFEVRE|JEAN|05/05/1965|M|99")));
    EXPECT_EQ(Seed(folder->data()).value("Patient.DB", "PK_PAT", acute, "POIDS").toString(), "99");
}

// Names longer than their field (30 characters) would be cut into another patient's: such a
// record finds, changes and makes nobody. Other texts longer than their field are stored cut, and
// that is said and kept in EXCHANGE.REJ with the whole text.
TEST_F(ExchangeTest, ANameLongerThanItsFieldNeverMergesTwoPatientsAndACutTextIsSaid)
{
    const QByteArray stem = "ROCHEFOUCAULD-MONTMORENCY-DELA";   // 30 characters
    ASSERT_EQ(stem.size(), 30);
    Seed(folder->data()).patient({.nom = stem, .prenom = "ANNE", .birth = QDate(1960, 1, 1)});
    p.data->tPat.Refresh();
    const int patients = folder->rows(folder->data(), "Patient.DB");
    const QByteArray longFirst = "MARIE-ANTOINETTE-JOSEPHE-JEANNE";   // 31
    EXPECT_TRUE(run(rec("A|" + stem + "-DUVAL|ANNE|01/01/1960|F|60") + rec("A|" + stem + "-PASCAL|ANNE|01/01/1960|F|61")
                    + rec("M|" + stem + "-DUVAL|ANNE|01/01/1960|F|62") + rec("A|DURAND|" + longFirst + "|01/01/1960|F|63")));
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients);
    EXPECT_EQ(patientField(stem, "POIDS"), "");
    EXPECT_EQ(setAsideGroups(rejected()),
              (QList<std::pair<QString, int>>{{"nom trop long (30 caractères au plus) : " + stem + "-DUVAL", 12},
                                              {"nom trop long (30 caractères au plus) : " + stem + "-PASCAL", 12},
                                              {"nom trop long (30 caractères au plus) : " + stem + "-DUVAL", 12},
                                              {"prénom trop long (30 caractères au plus) : " + longFirst, 12}}));
    EXPECT_EQ(messages(),
              QStringList{"4 enregistrements mis de côté dans EXCHANGE.REJ :\n- nom trop long (30 caractères au plus) (3)\n"
                          "- prénom trop long (30 caractères au plus) (1)"});

    // an address of 81 characters, a town of 31: stored cut, said, whole in EXCHANGE.REJ
    dialogs.clear();
    QFile::remove(AppDir + "EXCHANGE.REJ");
    const QByteArray street = "Résidence des Tilleuls, bâtiment C, escalier 4, appart. 12, 18 rue Louis Pasteur.";
    ASSERT_EQ(QString::fromUtf8(street).size(), 81);
    const QByteArray town = "Saint-Rémy-de-Provence-la-Vieil";   // 31
    EXPECT_TRUE(run(rec("A|COUPE|ANNE|01/01/1960|F|60|||" + street + "|" + town + "|13210")));
    EXPECT_EQ(patientField("COUPE", "ADRESSE"), QString::fromUtf8(street).left(60));
    EXPECT_EQ(patientField("COUPE", "VILLE"), QString::fromUtf8(town).left(30));
    EXPECT_EQ(messages(), QStringList{"Remarques sur les patients enregistrés (détails dans EXCHANGE.REJ) :\n"
                                      "- adresse coupée à 60 caractères (1)\n- ville coupée à 30 caractères (1)"});
    EXPECT_EQ(setAsideGroups(rejected()),
              (QList<std::pair<QString, int>>{
                  {"patient enregistré : adresse coupée à 60 caractères ; texte complet : " + QString::fromUtf8(street), 12},
                  {"patient enregistré : ville coupée à 30 caractères ; texte complet : " + QString::fromUtf8(town), 12}}));
}

namespace {

constexpr uid_t kNobody = 65534;

// This thread's file accesses made as another user than root (who may open any file): the
// program folder is given to that user, but for the file `kept`, which stays root's. Only file
// permissions change (the thread's file-system ids).
class AsOtherUser {
public:
    AsOtherUser(const QString& folder, const QString& kept)
    {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        ::chown(QFile::encodeName(folder).constData(), kNobody, kNobody);
        while (it.hasNext())
            if (const QString path = it.next(); path != kept)
                ::lchown(QFile::encodeName(path).constData(), kNobody, kNobody);
        ::setfsgid(kNobody);
        ::setfsuid(kNobody);
        ok = int(::setfsuid(uid_t(-1))) == int(kNobody);
    }
    ~AsOtherUser()
    {
        ::setfsuid(0);
        ::setfsgid(0);
    }
    bool ok = false;
};

// Sets or clears a file's immutable flag (which root too must clear before writing it); false
// where the file system has no such flag.
bool setImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

// EXCHANGE.TXT that the program may not take whole (read it, then empty it) applies nothing and
// empties nothing, and one French message says which file and what to do; the next notices say
// nothing more. Once the file is one the program may take, its records apply once.
TEST_F(ExchangeTest, AnExchangeFileTheProgramMayNotEmptyAppliesNothingAndIsSaidOnce)
{
    const QByteArray text = good("ATTENTE");
    const QString outside = folder->dir() + "logiciel/patients.txt";
    ASSERT_TRUE(QDir().mkpath(folder->dir() + "logiciel"));
    const QByteArray secret = good("CIBLE") + "motdepasse=secret\r\n";
    const QString unwritable = "ne peut pas être vidé après sa lecture";
    std::unique_ptr<ReadOnlyFolder> mount;
    struct Case {
        const char* what;
        std::function<std::string()> make;   // the file made so; a reason to skip the case, or empty
        QString said;
        bool otherUser = false;
        std::function<void()> undo;          // the file made one the program may take
    };
    // as the practice software may write it: rw-r--r--
    auto writeText = [&] {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    };
    const std::vector<Case> cases{
        {"another user's file", [&] { writeText(); return std::string(); }, unwritable, true,
         [&] { ::chown(QFile::encodeName(file).constData(), kNobody, kNobody); }},
        {"a file the program cannot read",
         [&] {
             writeText();
             QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
             return std::string();
         },
         "ne peut pas être lu", true, [&] { ::chown(QFile::encodeName(file).constData(), kNobody, kNobody); }},
        {"an immutable file",
         [&] {
             writeText();
             return setImmutable(file, true) ? std::string() : std::string("no immutable flag here");
         },
         unwritable, false, [&] { setImmutable(file, false); }},
        {"a file on a read-only mount",
         [&] {
             writeText();
             mount = std::make_unique<ReadOnlyFolder>(file);
             return mount->error;
         },
         unwritable, false, [&] { mount.reset(); }},
        {"a link to another file",
         [&] {
             QFile f(outside);
             f.open(QIODevice::WriteOnly);
             f.write(secret);
             f.close();
             QFile::link(outside, file);
             return std::string();
         },
         "est un lien symbolique", false,
         [&] {
             QFile::remove(file);
             writeText();
         }},
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(file).constData(), 0644) == 0 ? std::string() : "no pipe"; },
         "n'est pas un fichier ordinaire", false,
         [&] {
             QFile::remove(file);
             writeText();
         }},
        {"a folder", [&] { return QDir().mkpath(file) ? std::string() : "no folder"; }, "n'est pas un fichier ordinaire", false,
         [&] {
             QDir().rmdir(file);
             writeText();
         }},
    };
    for (const Case& c : cases) {
        QFile::remove(file);
        QDir(file).removeRecursively();
        QFile::remove(AppDir + "EXCHANGE.REJ");
        if (const std::string skip = c.make(); !skip.empty()) {
            std::cerr << c.what << ": not tried (" << skip << ")\n";
            continue;
        }
        const QByteArray before = QFileInfo(file).isFile() ? readFile(file) : QByteArray();
        const int patients = folder->rows(folder->data(), "Patient.DB");
        std::unique_ptr<AsOtherUser> other;
        if (c.otherUser) {
            other = std::make_unique<AsOtherUser>(folder->dir(), file);
            ASSERT_TRUE(other->ok) << c.what;
        }
        for (int notice = 0; notice < 2; ++notice) {
            dialogs.clear();
            EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file)) << c.what;
            if (notice == 0) {
                ASSERT_EQ(messages().size(), 1) << c.what;
                EXPECT_TRUE(messages()[0].contains(QDir::toNativeSeparators(file) + " ")) << messages()[0].toStdString();
                EXPECT_TRUE(messages()[0].contains(c.said)) << messages()[0].toStdString();
            } else {
                EXPECT_TRUE(messages().isEmpty()) << c.what;
            }
        }
        other.reset();
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients) << c.what;
        EXPECT_EQ(QFileInfo(file).isFile() ? readFile(file) : QByteArray(), before) << c.what;
        if (QFile::exists(outside)) {
            EXPECT_EQ(readFile(outside), secret) << c.what;
        }
        EXPECT_FALSE(QFile::exists(AppDir + "EXCHANGE.REJ")) << c.what;
        // the file as the program may take it: its record applies once, and it is emptied
        c.undo();
        if (c.otherUser)
            other = std::make_unique<AsOtherUser>(folder->dir(), file);
        dialogs.clear();
        EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file)) << c.what;
        other.reset();
        EXPECT_TRUE(messages().isEmpty()) << c.what << ": " << messages().join('|').toStdString();
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='ATTENTE'"), 1) << c.what;
        EXPECT_EQ(readFile(file), QByteArray()) << c.what;
        ASSERT_TRUE(p.data->tPat.Locate("NOM", "ATTENTE"));
        p.data->DeleteRow(p.data->tPat);
    }
    // another user's file that holds nothing: nothing to apply, nothing to say (COUPLAGE.INI
    // may be read in its place)
    QFile::remove(file);
    QFile(file).open(QIODevice::WriteOnly);
    {
        AsOtherUser other(folder->dir(), file);
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        dialogs.clear();
        EXPECT_FALSE(ImportExchangeFile(ekExchangeText, file));
        EXPECT_TRUE(messages().isEmpty());
    }
}

// A writer that joins the twelve lines with line ends and leaves the telephone empty ends its
// last record with the postal code's line end: eleven lines, applied as a whole record. A last
// record cut elsewhere waits in the file, and the message says so; once whole, it applies.
TEST_F(ExchangeTest, AnElevenLineLastRecordIsWholeAndAnIncompleteOneWaitsSaid)
{
    auto joined = [](const QByteArray& fields, const QByteArray& lineEnd) { return QList<QByteArray>(fields.split('|')).join(lineEnd); };
    const QByteArray onze = "A|ONZE|ANNE|01/01/1960|F|60|165|38|1 rue Haute|Lyon|69000|";   // twelve lines, the last empty
    const QString waits = "Le dernier patient de EXCHANGE.TXT est incomplet (%1 ligne(s) sur 12) : il reste dans le fichier et "
                          "sera lu quand le logiciel externe l'aura terminé.";
    struct Case {
        const char* what;
        QByteArray text;
        QStringList added;
        QByteArray waiting;   // what stays in the file
        QString said;
        QByteArray rest = {}; // written after, making the record whole
    };
    const std::vector<Case> cases{
        {"CR LF", joined(onze, "\r\n"), {"ONZE"}, {}, {}},
        {"LF, after a whole record", good("AVANT") + joined(onze, "\n"), {"AVANT", "ONZE"}, {}, {}},
        {"CR", joined(onze, "\r"), {"ONZE"}, {}, {}},
        {"the postal code without its line end", joined(onze, "\r\n").chopped(2), {}, joined(onze, "\r\n").chopped(2),
         waits.arg(11), "\r\n\r\n"},
        {"eight lines", lines("A|HUIT|ANNE|01/01/1960|F|60|165|38"), {}, lines("A|HUIT|ANNE|01/01/1960|F|60|165|38"),
         waits.arg(8), lines("|Lyon|69000|")},
    };
    for (const Case& c : cases) {
        const int before = folder->rows(folder->data(), "Patient.DB");
        dialogs.clear();
        EXPECT_TRUE(run(c.text)) << c.what;
        EXPECT_EQ(waiting(file), c.waiting) << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), before + c.added.size()) << c.what;
        EXPECT_EQ(messages(), c.said.isEmpty() ? QStringList() : QStringList{c.said}) << c.what;
        for (const QString& nom : c.added) {
            if (nom == "ONZE") {
                EXPECT_EQ(patientField(nom, "CP"), "69000") << c.what;
                EXPECT_EQ(patientField(nom, "TELPRV"), "") << c.what;
            }
            ASSERT_TRUE(p.data->tPat.Locate("NOM", nom));
            p.data->DeleteRow(p.data->tPat);
        }
        if (c.rest.isEmpty())
            continue;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(c.rest);
        f.close();
        dialogs.clear();
        EXPECT_TRUE(ImportExchangeFile(ekExchangeText, file)) << c.what;
        EXPECT_EQ(waiting(file), QByteArray()) << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), before + 1) << c.what;
        EXPECT_TRUE(messages().isEmpty()) << c.what << messages().join('|').toStdString();
    }
    EXPECT_FALSE(QFile::exists(AppDir + "EXCHANGE.REJ"));
}

// A sex line never refuses a patient: the words a French practice program writes are read, any
// other text is stored as no sex and said; a tab in a text reads as a blank.
TEST_F(ExchangeTest, TheSexWordsAndATabRefuseNobody)
{
    const std::vector<std::pair<QByteArray, QString>> sexes{
        {"H", "M"},     {"homme", "M"},    {"Masculin", "M"}, {" MASCULIN ", "M"}, {"m", "M"},       {"F", "F"},
        {"Femme", "F"}, {"Féminin", "F"},  {"FEMININ", "F"},  {"f", "F"},          {"", ""},         {"X", ""},
        {"Masc.", ""},
    };
    QByteArray text;
    for (size_t i = 0; i < sexes.size(); ++i)
        text += rec("A|SEXE" + QByteArray::number(int(i)) + "|ANNE|01/01/1960|" + sexes[i].first);
    text += rec("A|TAB|Jean\tMarie|01/01/1960|\tH|70\t|175|42|1 rue\tHaute");
    EXPECT_TRUE(run(text));
    EXPECT_EQ(waiting(file), QByteArray());
    for (size_t i = 0; i < sexes.size(); ++i)
        EXPECT_EQ(patientField("SEXE" + QString::number(int(i)), "SEXE"), sexes[i].second) << sexes[i].first.toStdString();
    EXPECT_EQ(patientField("TAB", "PRENOM"), "JEAN MARIE");
    EXPECT_EQ(patientField("TAB", "SEXE"), "M");
    EXPECT_EQ(patientField("TAB", "POIDS"), "70");
    EXPECT_EQ(patientField("TAB", "ADRESSE"), "1 rue Haute");
    EXPECT_EQ(messages(), QStringList{"Remarques sur les patients enregistrés (détails dans EXCHANGE.REJ) :\n"
                                      "- sexe inconnu, enregistré vide (2)"});
    EXPECT_EQ(setAsideGroups(rejected()), (QList<std::pair<QString, int>>{{"patient enregistré : sexe inconnu enregistré vide : X", 12},
                                                                          {"patient enregistré : sexe inconnu enregistré vide : Masc.", 12}}));
}

// A lock that another program holds on the patients' table, taken before the reading or in its
// middle, is said with the table it holds and the records left waiting: a lock of the engine
// (another workstation), and a read that plain SQLite keeps open, which lets the reading write
// but not commit.
TEST_F(ExchangeTest, ALockMetInTheMiddleOfAReadingIsSaidWithItsTable)
{
    QProcess locker;
    auto lock = [&] {
        locker.start(binDir() + "/app_test_helper", {"lock", folder->data(), "Patient.DB"});
        return locker.waitForReadyRead(30000) && locker.readAll().startsWith("locked");
    };
    sqlite3* reader = nullptr;
    const QString table = "La table Patient.DB (dossier " + QDir::toNativeSeparators(folder->data()) + ")";
    struct Case {
        const char* what;
        std::function<bool()> before;   // a lock taken before the reading
        bool duringQuestion;            // a lock taken while the deletion of DUPONT is asked
    };
    const std::vector<Case> cases{
        {"the engine's lock, before", lock, false},
        {"the engine's lock, in the middle", {}, true},
        {"a read held by plain SQLite",
         [&] {
             return sqlite3_open((folder->data() + "/Patient.DB").toUtf8().constData(), &reader) == SQLITE_OK
                    && sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK;
         },
         false},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        bool locked = false;
        dialogs.answerDialog("F_Confirm", [&](QDialog*) {
            locked = c.duringQuestion && lock();
            return int(orvo::platform::mrCancel);
        });
        if (c.before) {
            ASSERT_TRUE(c.before()) << c.what;
        }
        const QByteArray waits = good("APRES") + good("ENSUITE");
        EXPECT_TRUE(run(rec("S|DUPONT|Jean|02/01/1970|M") + waits)) << c.what;
        EXPECT_EQ(locked, c.duringQuestion) << c.what;
        // free again
        if (locker.state() != QProcess::NotRunning) {
            locker.closeWriteChannel();
            locker.waitForFinished();
        }
        if (reader) {
            sqlite3_close_v2(reader);
            reader = nullptr;
        }
        EXPECT_EQ(waiting(file), waits) << c.what;
        EXPECT_EQ(folder->rows(folder->data(), "Patient.DB", "NOM='APRES'"), 0) << c.what;
        const QStringList said = messages();
        ASSERT_FALSE(said.isEmpty()) << c.what;
        EXPECT_TRUE(said[0].startsWith(table)) << c.what << ": " << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith("gardés dans EXCHANGE.TXT : ils seront lus au prochain appel du logiciel externe."))
            << c.what << ": " << said[0].toStdString();
        QFile::remove(file);
    }
}

// COUPLAGE.INI's key of the practice software naming a patient while another carries it: the
// patient is stored, and the message says which other patient carries that key.
TEST_F(ExchangeTest, APracticeKeyThatAnotherPatientCarriesIsSaid)
{
    const int bravo = Seed(folder->data()).patient({.nom = "BRAVO", .prenom = "BRUNO", .birth = QDate(1980, 2, 2)});
    {
        dbe::Table t(folder->data(), "Patient.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("PK_PAT", bravo));
        t.Edit();
        t.FieldByName("FLAG1")->setAsInteger(1234);
        t.Post();
    }
    const QString ini = AppDir + "COUPLAGE.INI";
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Patient]\r\nCleUnique=1234\r\nNom=Alpha\r\nPrenom=Anne\r\nDateNaissance=19700101\r\n");
    f.close();
    EXPECT_TRUE(ImportExchangeFile(ekCouplingIni, ini));
    EXPECT_EQ(patientField("ALPHA", "FLAG1"), "1234");
    EXPECT_EQ(messages(), QStringList{QString("Le patient de COUPLAGE.INI est enregistré ; remarque : clé du logiciel externe "
                                              "1234 portée aussi par N° Dossier %1 (BRAVO BRUNO).")
                                          .arg(bravo)});
    // a key nobody else carries says nothing
    dialogs.clear();
    f.open(QIODevice::WriteOnly);
    f.write("[Patient]\r\nCleUnique=99\r\nNom=Alpha\r\nPrenom=Anne\r\nDateNaissance=19700101\r\n");
    f.close();
    EXPECT_TRUE(ImportExchangeFile(ekCouplingIni, ini));
    EXPECT_EQ(patientField("ALPHA", "FLAG1"), "99");
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}
