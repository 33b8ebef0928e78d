// The examination archive: a round trip through both wizards, and archives that must be
// refused whole (their names, kinds, sizes and contents), the database and the backup folder
// left as they were, nothing left unpacked.
#include "Recording.h"
#include "Seed.h"

#include "Archive.h"
#include "Export.h"
#include "Import.h"
#include "Define.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "PatientLookup.h"

#include <OrvoBox.h>
#include <QLineEdit>
#include <QStackedWidget>
#include <QToolButton>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QTest>

#include <orvo/common/Paths.h>
#include <orvo/common/ZCodec.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/FileNameEdit.h>
#include <orvo/platform/Zip.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zip.h>
#include <sys/stat.h>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// Every file of a folder with a digest of its bytes (lock files aside).
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> out;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        if (fi.fileName().endsWith(QLatin1String(".lck")))
            continue;
        QFile f(fi.absoluteFilePath());
        f.open(QIODevice::ReadOnly);
        out.insert(fi.fileName(), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1));
    }
    return out;
}

int unpackedFolders()
{
    return int(QDir(orvo::common::privateTempDir()).entryList({"archive-*"}, QDir::Dirs).size());
}

// An archive written entry by entry: name, bytes and, for a link, the unix mode.
struct Entry {
    QString name;
    QByteArray bytes;
    bool link = false;
};
void writeZip(const QString& path, const QList<Entry>& entries)
{
    QFile::remove(path);
    int err = 0;
    zip_t* za = zip_open(path.toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(za);
    for (const Entry& e : entries) {
        auto* copy = static_cast<char*>(malloc(size_t(std::max<qsizetype>(e.bytes.size(), 1))));
        memcpy(copy, e.bytes.constData(), size_t(e.bytes.size()));
        zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(e.bytes.size()), 1);
        const zip_int64_t i = zip_file_add(za, e.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (i < 0) {
            // a second entry of the same name
            ASSERT_EQ(zip_file_add(za, (e.name + "x").toUtf8().constData(), src, ZIP_FL_ENC_UTF_8), zip_int64_t(entries.size() - 1));
            zip_file_rename(za, zip_uint64_t(entries.size() - 1), "x", 0);
        }
        if (e.link)
            zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    ASSERT_EQ(zip_close(za), 0);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

class ArchiveTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        out = tmp.path() + "/";
        // one measurement stored zipped, as a long recording is
        dbe::Table d(folder->data(), "Data.DB");
        d.Open();
        ASSERT_TRUE(d.Locate("ID_Acq", dyn));
        d.Edit();
        d.FieldByName("Data")->setBytes(orvo::common::zCompress(d.FieldByName("Data")->AsBytes()));
        d.FieldByName("ZIPPED")->setAsInteger(1);
        d.FieldByName("I1")->setAsInteger(12);
        d.Post();
        // the operator who takes the imported rows
        dbe::Table users(folder->data(), "USER.DB");
        users.Open();
        users.Append();
        users.FieldByName("NOM")->setAsString("ADMIN");
        users.Post();
        Options().edUser = users.FieldByName("PK_USE")->AsString();
    }
    // Exports the current patient's examinations (all ticked) to the file; returns the message.
    QString exportTo(const QString& file)
    {
        TfmExport w(m);
        w.btPatNextClick();
        EXPECT_EQ(w.pages->currentWidget(), w.pgExa);
        for (int r = 0; r < w.archive.Examen.RecordCount(); ++r)
            if (!w.dbgExa->cellChecked(r, 0))
                w.dbgExa->toggleCell(r, 0);
        w.btExaNextClick();
        EXPECT_EQ(w.pages->currentWidget(), w.pgDest);
        w.edDest->setText(file);
        w.btStartClick();
        return w.lastMessage;
    }
    QString importFrom(const QString& file)
    {
        TfmImport w(m);
        w.SrceFile->setText(file);
        w.btStartClick();
        return w.lastMessage + w.archive.lastError;
    }
    // The rows of the three tables and the two folders, to compare before and after.
    struct State {
        int pat, exa, mes, dat;
        QMap<QString, QByteArray> data, backup;
        bool operator==(const State&) const = default;
    };
    State state()
    {
        return {folder->rows(folder->data(), "Patient.DB"), folder->rows(folder->data(), "Examen.DB"),
                folder->rows(folder->data(), "Mesure.DB"), folder->rows(folder->data(), "Data.DB"),
                snapshot(folder->data()), snapshot(folder->backup())};
    }
    QTemporaryDir tmp;
    QString out;
};

} // namespace

TEST_F(ArchiveTest, RoundTripCarriesTheTickedExaminationsAndTheirBlobsUnchanged)
{
    // a second examination, left unticked, stays home
    addPatient(folder->data(), "VIDE", 0, 0);
    {
        dbe::Table e(folder->data(), "Examen.DB");
        e.Open();
        for (const char* title : {"pas exporté", "exporté sans mesure"}) {
            e.Append();
            e.FieldByName("FK_PAT")->setAsInteger(pat.patient);
            e.FieldByName("INTITULE")->setAsString(title);
            e.FieldByName("FLAG2")->setAsInteger(0);
            e.Post();
        }
    }
    p.data->tPat.Refresh();
    ASSERT_TRUE(p.data->tPat.Locate("PK_PAT", pat.patient));

    // the wizard ticks through its grid; only the first examination is ticked
    const QString file = out + "DUPONT_Jean.ORV";
    QString message;
    {
        TfmExport w(m);
        EXPECT_EQ(w.archive.Patient.FieldByName("PK_PAT")->AsInteger(), pat.patient);
        // the operator filter takes the key as a number: a text shows nobody
        w.archive.setOperatorFilter(true, "0 or FK_USE<>0");
        EXPECT_EQ(w.archive.Patient.RecordCount(), 0);
        w.archive.setOperatorFilter(false, "1");
        ASSERT_TRUE(w.archive.Patient.Locate("PK_PAT", pat.patient));
        // a patient without examinations: Next does nothing
        ASSERT_TRUE(w.archive.Patient.Locate("NOM", "VIDE"));
        w.btPatNextClick();
        EXPECT_EQ(w.pages->currentWidget(), w.pgPat);
        ASSERT_TRUE(w.archive.Patient.Locate("PK_PAT", pat.patient));
        w.btPatNextClick();
        ASSERT_EQ(w.archive.Examen.RecordCount(), 3);
        w.btExaNextClick();   // nothing ticked: stays
        EXPECT_EQ(w.pages->currentWidget(), w.pgExa);
        ASSERT_TRUE(w.dbgExa->toggleCell(0, 0));
        ASSERT_TRUE(w.dbgExa->toggleCell(2, 0));
        w.btExaNextClick();
        ASSERT_EQ(w.pages->currentWidget(), w.pgDest);
        EXPECT_EQ(w.edDest->text(), AppDir + "DUPONT_Jean_02-01-1970.ORV");
        // the browse button asks for a file to write
        dialogs.expectSaveFile(out + "choisi");
        w.edDest->browseButton()->click();
        EXPECT_EQ(w.edDest->text(), out + "choisi.ORV");
        w.edDest->setText(out + "DUPONT_Jean.txt");   // not an archive name: nothing
        w.btStartClick();
        EXPECT_TRUE(w.lastMessage.isEmpty());
        w.edDest->setText(file);
        w.btStartClick();
        message = w.lastMessage;
    }
    EXPECT_EQ(message, "Export réussi dans le fichier  " + file + "\n\nDUPONT Jean, né(e) le 02/01/1970\n2 examen(s)\n3 mesure(s)");
    // the ticks stay in the database
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB", "FLAG2=1"), 2);
    const auto entries = orvo::platform::OrvoZip::list(file);
    QStringList names;
    for (const auto& e : entries)
        names << e.name;
    names.sort();
    QStringList expected = archiveTableFiles();
    expected.sort();
    EXPECT_EQ(names, expected);

    // imported into another installation: a new patient, the current operator's
    AppFolder other;
    // (the program keeps its database; the archive goes into it under another name)
    {
        dbe::Table pt(folder->data(), "Patient.DB");
        pt.Open();
        pt.Locate("PK_PAT", pat.patient);
        pt.Edit();
        pt.FieldByName("BIRTHDT")->setAsDate(QDate(1980, 5, 6));   // a namesake born elsewhen
        pt.Post();
    }
    p.data->tPat.Refresh();
    {
        // the picture button and entering the edit ask for the file through the open dialog
        TfmImport w(m);
        dialogs.expectOpenFile(file);
        w.SpeedButton1->click();
        EXPECT_EQ(w.SrceFile->text(), file);
        dialogs.expectOpenFileCancel();
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(w.SrceFile, &in);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.SrceFile->text(), file);
        EXPECT_EQ(dialogs.pendingAnswers(), 0);
        // not an archive name: nothing
        w.SrceFile->setText(out + "DUPONT_Jean.txt");
        w.btStartClick();
        EXPECT_TRUE(w.lastMessage.isEmpty());
    }
    const int patients = folder->rows(folder->data(), "Patient.DB");
    const QString imported = importFrom(file);
    EXPECT_EQ(imported, "Importation réussie !\n\nDUPONT Jean\n2 examen(s)\n3 mesure(s)");
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients + 1);   // the namesake is another patient

    dbe::Table np(folder->data(), "Patient.DB");
    np.Open();
    np.Last();
    EXPECT_EQ(np.FieldByName("FK_USE")->AsInteger(), 1);
    EXPECT_EQ(np.FieldByName("BIRTHDT")->AsDate(), QDate(1970, 1, 2));
    dbe::Table ne(folder->data(), "Examen.DB");
    ne.Open();
    ne.Last();
    EXPECT_EQ(ne.FieldByName("INTITULE")->AsString(), "exporté sans mesure");
    ne.Prior();
    EXPECT_EQ(ne.FieldByName("FK_PAT")->AsInteger(), np.FieldByName("PK_PAT")->AsInteger());
    EXPECT_EQ(ne.FieldByName("FLAG2")->AsInteger(), 1);
    EXPECT_EQ(ne.FieldByName("FK_USE")->AsInteger(), 1);
    dbe::Table nm(folder->data(), "Mesure.DB");
    nm.setFilter(QString("FK_EXA=%1").arg(ne.FieldByName("PK_EXA")->AsInteger()));
    nm.setFiltered(true);
    nm.Open();
    ASSERT_EQ(nm.RecordCount(), 3);
    dbe::Table src(folder->data(), "Data.DB"), dst(folder->data(), "Data.DB");
    src.Open();
    dst.Open();
    const QList<int> originals{stat, dyn, post};
    int k = 0;
    for (nm.First(); !nm.Eof(); nm.Next(), ++k) {
        ASSERT_TRUE(dst.Locate("ID_Acq", nm.FieldByName("FK_DAT")->AsInteger()));
        ASSERT_TRUE(src.Locate("ID_Acq", originals[k]));
        EXPECT_EQ(dst.FieldByName("Data")->AsBytes(), src.FieldByName("Data")->AsBytes());
        EXPECT_EQ(dst.FieldByName("ZIPPED")->AsInteger(), src.FieldByName("ZIPPED")->AsInteger());
        for (const char* f : {"TypeAcq", "NbImages", "DimImage", "ID_Pla", "Frequence"})
            EXPECT_EQ(dst.FieldByName(f)->AsInteger(), src.FieldByName(f)->AsInteger()) << f;
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ(dst.FieldByName(QString("I%1").arg(i))->AsInteger(), -1);
        EXPECT_EQ(nm.FieldByName("FK_USE")->AsInteger(), 1);
    }
    // the library reads the imported frames as it reads the originals
    std::vector<uint8_t> a(256 * 20), b(256 * 20);
    nm.First();
    nm.Next();
    EXPECT_GT(OVLoadData(nm.FieldByName("FK_DAT")->AsInteger(), a.data(), int32_t(a.size())), 0);
    EXPECT_GT(OVLoadData(dyn, b.data(), int32_t(b.size())), 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(unpackedFolders(), 0);

    // imported a second time: the patient is found (same name and birth date)
    EXPECT_EQ(importFrom(file), imported);
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients + 1);
}

TEST_F(ArchiveTest, ArchiveWithoutZippedGivesRawRowsAndAFailedExportKeepsTheOldArchive)
{
    const QString file = out + "a.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    const QByteArray good = readFile(file);

    // an older archive: TmpData without Zipped
    QTemporaryDir work;
    QList<Entry> entries;
    const auto listed = orvo::platform::OrvoZip::list(file);
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_THROW(orvo::platform::OrvoZip::extract(file, i, work.path() + "/" + listed[i].name, 1 << 30));
    {
        dbe::Table old(work.path(), "Old.DB");
        dbe::Table t(work.path(), "TmpData.DB");
        t.Open();
        QList<dbe::FieldDef> defs;
        for (const auto& d : t.FieldDefList())
            if (d.Name != "Zipped")
                defs << d;
        old.FieldDefs = defs;
        old.CreateTable();
        old.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            old.Append();
            for (const auto& d : defs)
                if (d.Name != "ID_Acq")
                    old.FieldByName(d.Name)->setValue(t.FieldByName(d.Name)->Value());
            old.Post();
        }
        old.Close();
        t.Close();
        QFile::remove(work.path() + "/TmpData.DB");
        QFile::rename(work.path() + "/Old.DB", work.path() + "/TmpData.DB");
        QFile::remove(work.path() + "/.Old.DB.lck");
        QFile::remove(work.path() + "/.TmpData.DB.lck");
    }
    for (const QString& n : archiveTableFiles())
        entries << Entry{n, readFile(work.path() + "/" + n)};
    writeZip(out + "old.ORV", entries);
    ASSERT_TRUE(QFile::exists(out + "old.ORV"));
    ASSERT_EQ(entries.size(), 4);
    for (const Entry& e : entries) ASSERT_GT(e.bytes.size(), 0) << e.name.toStdString();
    const int zippedBefore = folder->rows(folder->data(), "Data.DB", "ZIPPED=1");
    const QString oldImport = importFrom(out + "old.ORV");
    EXPECT_TRUE(oldImport.startsWith("Importation réussie !")) << oldImport.toStdString();
    EXPECT_EQ(folder->rows(folder->data(), "Data.DB", "ZIPPED=1"), zippedBefore);

    // an export that fails (the data folder's Tmp tables cannot be emptied: one is missing)
    // leaves the previous archive as it was
    // and says why on a second line, in French, naming the table
    QFile::rename(folder->data() + "/TmpMes.DB", folder->data() + "/TmpMes.keep");
    answerConfirm(orvo::platform::mrOk);   // "Le fichier … existe déjà. Voulez-vous le remplacer ?"
    const QStringList missing = exportTo(file).split('\n');
    QFile::rename(folder->data() + "/TmpMes.keep", folder->data() + "/TmpMes.DB");
    ASSERT_EQ(missing.size(), 2) << missing.join('|').toStdString();
    EXPECT_EQ(missing[0], "Echec à l'exportation !");
    EXPECT_TRUE(missing[1].startsWith("La table TmpMes.DB (dossier " + QDir(folder->data()).absolutePath())) << missing[1].toStdString();
    EXPECT_TRUE(missing[1].contains("est introuvable")) << missing[1].toStdString();
    EXPECT_EQ(readFile(file), good);
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter(".a.ORV").size(), 0);
    // a folder of the archive's name in the way
    QDir().mkpath(out + "dossier.ORV");
    const QStringList inTheWay = exportTo(out + "dossier.ORV").split('\n');
    ASSERT_EQ(inTheWay.size(), 2) << inTheWay.join('|').toStdString();
    EXPECT_EQ(inTheWay[0], "Echec à l'exportation !");
    EXPECT_EQ(inTheWay[1], out + "dossier.ORV : un dossier porte ce nom : choisissez un autre nom de fichier");
    EXPECT_TRUE(QFileInfo(out + "dossier.ORV").isDir());
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).filter("dossier.ORV").size(), 0);
}

TEST_F(ArchiveTest, HostileArchivesAreRefusedWholeAndChangeNothing)
{
    const QString file = out + "good.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    QTemporaryDir work;
    QMap<QString, QByteArray> tables;
    const auto listed = orvo::platform::OrvoZip::list(file);
    for (int i = 0; i < 4; ++i) {
        const QString n = listed[i].name;
        orvo::platform::OrvoZip::extract(file, i, work.path() + "/" + n, 1 << 30);
        tables[n] = readFile(work.path() + "/" + n);
    }
    auto four = [&](const QString& replace = {}, const Entry& with = {}) {
        QList<Entry> e;
        for (const QString& n : archiveTableFiles())
            e << (n == replace ? with : Entry{n, tables[n]});
        return e;
    };
    // an empty TmpPat, made by the engine
    QByteArray emptyPat;
    {
        dbe::Table t(work.path(), "TmpPat.DB");
        t.Exclusive = true;
        t.Open();
        t.EmptyTable();
        t.Close();
        emptyPat = readFile(work.path() + "/TmpPat.DB");
    }
    // a TmpData that lacks the first measurement's acquisition, and one without its primary index
    // (then read in the order of its key field), made by the engine
    QByteArray missingAcquisition, unindexedData;
    {
        QTemporaryDir copy;
        const QString path = copy.path() + "/TmpData.DB";
        QFile(work.path() + "/TmpData.DB").copy(path);
        dbe::Table t(copy.path(), "TmpData.DB");
        t.DeleteIndex("");
        unindexedData = readFile(path);
        t.Exclusive = true;
        t.Open();
        t.First();
        t.Delete();
        t.Close();
        missingAcquisition = readFile(path);
    }
    const QByteArray goodBytes = readFile(file);
    QByteArray truncated = goodBytes.left(goodBytes.size() / 2);
    // the central directory's uncompressed size of the first entry made smaller than it is
    QByteArray lying = goodBytes;
    {
        const int cd = int(lying.indexOf(QByteArray("PK\x01\x02", 4)));
        ASSERT_GT(cd, 0);
        const int lh = 0;
        for (int at : {cd + 24, lh + 22}) {
            quint32 v = 0;
            memcpy(&v, lying.constData() + at, 4);
            v /= 2;
            memcpy(lying.data() + at, &v, 4);
        }
    }

    struct Case {
        const char* what;
        std::function<void(const QString&)> make;
        QString why = {};   // what the second line says, when it is checked
    };
    const QList<Case> cases{
        {"../DATA/Patient.DB", [&](const QString& f) { writeZip(f, four("TmpPat.DB", {"../DATA/Patient.DB", tables["TmpPat.DB"]})); }},
        {"./TmpPat.DB", [&](const QString& f) { writeZip(f, four("TmpPat.DB", {"./TmpPat.DB", tables["TmpPat.DB"]})); },
         "nom refusé : ./TmpPat.DB"},
        {"absolute name", [&](const QString& f) { writeZip(f, four("TmpPat.DB", {"/tmp/TmpPat.DB", tables["TmpPat.DB"]})); }},
        {"sub/TmpPat.DB", [&](const QString& f) { writeZip(f, four("TmpPat.DB", {"sub/TmpPat.DB", tables["TmpPat.DB"]})); }},
        {"Patient.DB", [&](const QString& f) { writeZip(f, four("TmpPat.DB", {"Patient.DB", tables["TmpPat.DB"]})); }},
        {"duplicate", [&](const QString& f) { writeZip(f, four("TmpData.DB", {"TmpPat.DB", tables["TmpPat.DB"]})); }},
        {"two entries of one name",
         [&](const QString& f) {
             // written under a name of the same length, then renamed in the local header and the
             // central directory
             writeZip(f, four("TmpData.DB", {"TmpPaX.DB", tables["TmpPat.DB"]}));
             QByteArray bytes = readFile(f);
             ASSERT_EQ(bytes.count("TmpPaX.DB"), 2);
             bytes.replace("TmpPaX.DB", "TmpPat.DB");
             QFile o(f);
             o.open(QIODevice::WriteOnly);
             o.write(bytes);
         },
         out + "hostile.ORV : entrée en double : TmpPat.DB"},
        {"3 entries", [&](const QString& f) { auto e = four(); e.removeLast(); writeZip(f, e); }},
        {"5 entries", [&](const QString& f) { auto e = four(); e << Entry{"Extra.DB", "x"}; writeZip(f, e); }},
        {"link", [&](const QString& f) { writeZip(f, four("TmpMes.DB", {"TmpMes.DB", "../DATA/Mesure.DB", true})); }},
        {"over the cap", [&](const QString& f) { writeZip(f, four("TmpData.DB", {"TmpData.DB", tables["TmpData.DB"] + QByteArray(300000, 'z')})); }},
        {"lying size", [&](const QString& f) { QFile o(f); o.open(QIODevice::WriteOnly); o.write(lying); }},
        {"truncated", [&](const QString& f) { QFile o(f); o.open(QIODevice::WriteOnly); o.write(truncated); },
         out + "hostile.ORV : l'archive est incomplète ou endommagée"},
        {"TmpData.DB not SQLite", [&](const QString& f) { writeZip(f, four("TmpData.DB", {"TmpData.DB", QByteArray(4096, 'A')})); }},
        {"empty TmpPat", [&](const QString& f) { writeZip(f, four("TmpPat.DB", {"TmpPat.DB", emptyPat})); }},
        {"acquisition missing", [&](const QString& f) { writeZip(f, four("TmpData.DB", {"TmpData.DB", missingAcquisition})); }},
    };
    // the same four tables rewritten plainly import fine: each case below differs in one point
    writeZip(out + "plain.ORV", four());
    {
        TfmImport w(m);
        w.SrceFile->setText(out + "plain.ORV");
        w.btStartClick();
        ASSERT_TRUE(w.lastMessage.startsWith("Importation réussie !")) << w.archive.lastError.toStdString();
    }
    writeZip(out + "unindexed.ORV", four("TmpData.DB", {"TmpData.DB", unindexedData}));
    {
        TfmImport w(m);
        w.SrceFile->setText(out + "unindexed.ORV");
        w.btStartClick();
        ASSERT_TRUE(w.lastMessage.startsWith("Importation réussie !")) << w.archive.lastError.toStdString();
    }
    const int64_t cap = TArchiveImport::EntryCap;
    TArchiveImport::EntryCap = std::max<int64_t>(tables["TmpData.DB"].size() + 1000, 200000);
    const State before = state();
    for (const Case& c : cases) {
        const QString f = out + "hostile.ORV";
        QFile::remove(f);
        c.make(f);
        TfmImport w(m);
        w.SrceFile->setText(f);
        w.btStartClick();
        // the failure and, on a line of its own, why
        const QStringList lines = w.lastMessage.split('\n');
        ASSERT_EQ(lines.size(), 2) << c.what << ": " << w.lastMessage.toStdString();
        EXPECT_EQ(lines[0], "Echec à l'importation !") << c.what;
        EXPECT_FALSE(lines[1].trimmed().isEmpty()) << c.what;
        if (!c.why.isEmpty()) {
            EXPECT_EQ(lines[1].toStdString(), c.why.toStdString()) << c.what;
        }
        EXPECT_EQ(unpackedFolders(), 0) << c.what;
        EXPECT_TRUE(state() == before) << c.what;
    }
    TArchiveImport::EntryCap = cap;
    EXPECT_FALSE(QFile::exists(folder->dir() + "DATA/../Patient.DB"));
}

TEST_F(ArchiveTest, ErrorAfterSomeRowsChangesNothing)
{
    const QString file = out + "e.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    const State before = state();
    for (int failAt : {1, 3, 6}) {
        TfmImport w(m);
        ArchiveHooks h;
        h.rowWritten = [&](int rows) {
            if (rows == failAt)
                throw std::runtime_error("disque plein");
        };
        w.archive.setHooks(h);
        w.SrceFile->setText(file);
        w.btStartClick();
        EXPECT_EQ(w.lastMessage, "Echec à l'importation !\ndisque plein") << failAt;   // and why
        EXPECT_TRUE(state() == before) << failAt;
    }
}

// The imported rows take the current operator only when it has a row: a new practice's
// remembered operator (99, no row) gives them none.
TEST_F(ArchiveTest, ImportedRowsTakeNoOperatorThatHasNoRow)
{
    const QString file = out + "o.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    for (const auto& [user, expected] : std::vector<std::pair<QString, int>>{{"1", 1}, {"99", 0}}) {
        Options().edUser = user;
        ASSERT_TRUE(importFrom(file).startsWith("Importation réussie")) << user.toStdString();
        for (const char* table : {"Examen.DB", "Mesure.DB"}) {
            dbe::Table t(folder->data(), table);
            t.Open();
            t.Last();
            EXPECT_EQ(t.FieldByName("FK_USE")->AsInteger(), expected) << table << " " << user.toStdString();
        }
    }
}

TEST_F(ArchiveTest, KillMidImportChangesNothing)
{
    const QString file = out + "k.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    p.finish();
    const State before = state();
    // a second process imports and stops dead after a few rows
    QProcess helper;
    const QString marker = out + "rows";
    helper.start(binDir() + "/app_test_helper", {"import-archive", file, marker});
    ASSERT_TRUE(helper.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(marker); }, 60000)) << helper.readAllStandardError().toStdString();
    ::kill(pid_t(helper.processId()), SIGKILL);
    helper.waitForFinished();
    // the next opening rolls the dead transaction back
    EXPECT_TRUE(state().pat == before.pat);
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB"), before.exa);
    EXPECT_EQ(folder->rows(folder->data(), "Mesure.DB"), before.mes);
    EXPECT_EQ(folder->rows(folder->data(), "Data.DB"), before.dat);
    EXPECT_TRUE(snapshot(folder->backup()) == before.backup);
}

namespace {
class RecordedArchiveTest : public RecordingTest {};
} // namespace

TEST_F(RecordedArchiveTest, RecordedMeasurementsComeBackFrameForFrame)
{
    Options().edUser = "1";
    // a static, a dynamic and a posture recording of the library, the last two zipped
    m->showPage(3);
    const QList<std::function<void()>> kinds{
        [&] { simMode("stand"); chooseKind(0); },
        [&] { simMode("walk"); chooseKind(1); answerDynamic(60, 50, 1.2); },
        [&] { simMode("sway"); chooseKind(2); answerPosture(100, 10, 10.0); },
    };
    for (const auto& kind : kinds) {
        kind();
        operatorActs(Operator::Validate);
        m->B_Mes_New->click();
        ASSERT_TRUE(op.validated);
    }
    const int exam = d().tExa.FieldByName("PK_EXA")->AsInteger();
    auto acquisitions = [&](int exa) {
        QList<int> ids;
        dbe::Table t(folder->data(), "Mesure.DB");
        t.setFilter(QString("FK_EXA=%1").arg(exa));
        t.setFiltered(true);
        t.Open();
        for (t.First(); !t.Eof(); t.Next())
            ids << t.FieldByName("FK_DAT")->AsInteger();
        return ids;
    };
    const QList<int> before = acquisitions(exam);
    ASSERT_EQ(before.size(), 6);
    EXPECT_EQ(count("Data.DB", "ZIPPED=1"), 2);   // the recorded walk and sway (the fixture's rows are raw)

    QTemporaryDir tmp;
    const QString file = tmp.path() + "/rec.ORV";
    {
        TfmExport w(m);
        w.btPatNextClick();
        w.dbgExa->toggleCell(0, 0);
        w.btExaNextClick();
        w.edDest->setText(file);
        w.btStartClick();
        ASSERT_TRUE(w.lastMessage.endsWith("1 examen(s)\n6 mesure(s)")) << w.lastMessage.toStdString();
    }
    {
        TfmImport w(m);
        w.SrceFile->setText(file);
        w.btStartClick();
        ASSERT_TRUE(w.lastMessage.startsWith("Importation réussie !")) << w.archive.lastError.toStdString();
    }
    dbe::Table e(folder->data(), "Examen.DB");
    e.Open();
    e.Last();
    const QList<int> after = acquisitions(e.FieldByName("PK_EXA")->AsInteger());
    ASSERT_EQ(after.size(), before.size());
    dbe::Table data(folder->data(), "Data.DB");
    data.Open();
    for (int k = 0; k < before.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(OVType(after[k]), OVType(before[k]));
        const int n = OVNbImg(before[k]);
        ASSERT_EQ(OVNbImg(after[k]), n);
        ASSERT_TRUE(data.Locate("ID_Acq", before[k]));
        const int zipped = data.FieldByName("ZIPPED")->AsInteger();
        const int dim = data.FieldByName("DimImage")->AsInteger();
        ASSERT_TRUE(data.Locate("ID_Acq", after[k]));
        EXPECT_EQ(data.FieldByName("ZIPPED")->AsInteger(), zipped);
        std::vector<uint8_t> a(size_t(2 * n + 2) * size_t(dim)), b(a.size());   // a walk counts one foot's images
        EXPECT_GT(OVLoadData(before[k], a.data(), int32_t(a.size())), 0);
        EXPECT_GT(OVLoadData(after[k], b.data(), int32_t(b.size())), 0);
        EXPECT_TRUE(a == b);
    }
}

// Two patients of the same name and first name (their birth dates differ): the wizard opens on
// the one the main window shows and exports that one's examinations, with the operator filter off
// and on.
TEST_F(ArchiveTest, TheWizardOpensOnThePatientShownAmongNamesakes)
{
    const int admin = Options().edUser.toInt();
    Seed s(folder->data());
    const int older = s.patient({.nom = "LEGRAND", .prenom = QString::fromUtf8("Hélène"), .user = admin, .birth = QDate(1948, 3, 4)});
    const int younger = s.patient({.nom = "LEGRAND", .prenom = QString::fromUtf8("Hélène"), .user = admin, .birth = QDate(1981, 9, 10)});
    s.exam(older, 0, 0, admin, QStringLiteral("Bilan 1948"));
    s.exam(younger, 0, 0, admin, QStringLiteral("Bilan 1981"));
    p.data->tPat.Refresh();
    TfmOptions* o = fmOptions();
    ASSERT_TRUE(o);
    for (const bool filtered : {false, true}) {
        setOperatorKey(QString::number(admin));
        o->cbUserFilter->setChecked(filtered);
        for (const int shown : {younger, older}) {
            SCOPED_TRACE(testing::Message() << (filtered ? "filtered " : "") << (shown == older ? "1948" : "1981"));
            ASSERT_TRUE(ShowPatient(*p.data, shown));
            TfmExport w(m);
            EXPECT_EQ(w.archive.Patient.FieldByName("PK_PAT")->AsInteger(), shown);
            EXPECT_EQ(w.dbgPat->currentIndex().row(), w.archive.Patient.RecNo() - 1);
            w.btPatNextClick();
            ASSERT_EQ(w.pages->currentWidget(), w.pgExa);
            ASSERT_EQ(w.archive.Examen.RecordCount(), 1);
            EXPECT_EQ(w.archive.Examen.FieldByName("INTITULE")->AsString(),
                      shown == older ? QStringLiteral("Bilan 1948") : QStringLiteral("Bilan 1981"));
        }
    }
    o->cbUserFilter->setChecked(false);
}

TEST_F(ArchiveTest, EachClickOnAnExaminationBoxTicksOrUnticksIt)
{
    // three examinations, none ticked
    {
        dbe::Table e(folder->data(), "Examen.DB");
        e.Open();
        for (const char* title : {"deuxième", "troisième"}) {
            e.Append();
            e.FieldByName("FK_PAT")->setAsInteger(pat.patient);
            e.FieldByName("INTITULE")->setAsString(title);
            e.Post();
        }
        for (e.First(); !e.Eof(); e.Next()) {
            e.Edit();
            e.FieldByName("FLAG2")->setAsInteger(0);
            e.Post();
        }
    }
    TfmExport w(m);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.btPatNextClick();
    ASSERT_EQ(w.pages->currentWidget(), w.pgExa);
    ASSERT_EQ(w.archive.Examen.RecordCount(), 3);
    // a click on the box of a row, as the mouse gives it
    auto click = [&](int row) {
        const QRect box = w.dbgExa->visualRect(w.dbgExa->model()->index(row, 0));
        ASSERT_TRUE(w.dbgExa->viewport()->rect().contains(box.center()));
        QTest::mouseClick(w.dbgExa->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    };
    auto ticks = [&] {
        QList<bool> out;
        for (int r = 0; r < 3; ++r)
            out << w.dbgExa->cellChecked(r, 0);
        return out;
    };
    click(0);
    EXPECT_EQ(ticks(), (QList<bool>{true, false, false}));
    // another row's box, after the first was ticked: ticked too (the first row is posted)
    click(2);
    EXPECT_EQ(ticks(), (QList<bool>{true, false, true}));
    click(1);
    EXPECT_EQ(ticks(), (QList<bool>{true, true, true}));
    // a click on a ticked box unticks it, on the current row or another
    click(1);
    EXPECT_EQ(ticks(), (QList<bool>{true, false, true}));
    click(0);
    EXPECT_EQ(ticks(), (QList<bool>{false, false, true}));
    click(0);
    EXPECT_EQ(ticks(), (QList<bool>{true, false, true}));
    // the archive holds exactly the ticked examinations
    w.btExaNextClick();
    ASSERT_EQ(w.pages->currentWidget(), w.pgDest);
    const QString file = out + "coches.ORV";
    w.edDest->setText(file);
    w.btStartClick();
    EXPECT_TRUE(w.lastMessage.endsWith("\n2 examen(s)\n3 mesure(s)")) << w.lastMessage.toStdString();
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB", "FLAG2=1"), 2);
}

TEST_F(ArchiveTest, ExportPacksTheFourTablesOnlyUnderAPlainDefaultName)
{
    // default names: letters (accents kept), digits, "_" and "-" only
    struct Name {
        const char *nom, *prenom, *file;
    } names[] = {{"O'Brien", "\"Zoé\"", "OBrien_Zoé"},
                 {"DE LA TOUR", "Jean Marc", "DE_LA_TOUR_Jean_Marc"},
                 {"Saint-Just", "Ève", "Saint-Just_Ève"},
                 {"A/B\\C:D*E?F<G>H|I", "x.y", "ABCDEFGHI_xy"},
                 {"Dupond_50% Test", "", "Dupond_50_Test_"}};
    for (const Name& n : names)
        EXPECT_EQ(archiveBaseName(QString::fromUtf8(n.nom), QString::fromUtf8(n.prenom)), QString::fromUtf8(n.file)) << n.nom;
    {
        dbe::Table pt(folder->data(), "Patient.DB");
        pt.Open();
        ASSERT_TRUE(pt.Locate("PK_PAT", pat.patient));
        pt.Edit();
        pt.FieldByName("NOM")->setAsString("O'Brien");
        pt.FieldByName("PRENOM")->setAsString("\"Zoé\"");
        pt.Post();
    }
    p.data->tPat.Refresh();
    ASSERT_TRUE(p.data->tPat.Locate("PK_PAT", pat.patient));

    // stray files beside the four tables stay out of the archive
    for (const char* stray : {"TmpStray.DB", "TmpPat.DB.old", "tmp.txt"}) {
        QFile f(folder->data() + "/" + stray);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a table");
    }
    TfmExport w(m);
    w.btPatNextClick();
    ASSERT_EQ(w.pages->currentWidget(), w.pgExa);
    for (int r = 0; r < w.archive.Examen.RecordCount(); ++r)
        if (!w.dbgExa->cellChecked(r, 0))
            w.dbgExa->toggleCell(r, 0);
    w.btExaNextClick();
    ASSERT_EQ(w.pages->currentWidget(), w.pgDest);
    EXPECT_EQ(w.edDest->text(), AppDir + QString::fromUtf8("OBrien_Zoé_02-01-1970.ORV"));
    const QString file = out + QString::fromUtf8("OBrien_Zoé.ORV");
    w.edDest->setText(file);
    w.btStartClick();
    EXPECT_TRUE(w.lastMessage.startsWith("Export réussi")) << w.lastMessage.toStdString();
    QStringList entries;
    for (const auto& e : orvo::platform::OrvoZip::list(file))
        entries << e.name;
    entries.sort();
    QStringList expected = archiveTableFiles();
    expected.sort();
    EXPECT_EQ(entries, expected);
    EXPECT_TRUE(importFrom(file).startsWith("Importation réussie !"));
}

TEST_F(ArchiveTest, AnArchiveRenamedZipImportsAndAFailureSaysWhy)
{
    const QString file = out + "a.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    // the contents decide, not the extension a mail gave the file
    ASSERT_TRUE(QFile::copy(file, out + "a.zip"));
    const int patients = folder->rows(folder->data(), "Patient.DB");
    EXPECT_EQ(importFrom(out + "a.zip"), "Importation réussie !\n\nDUPONT Jean\n1 examen(s)\n3 mesure(s)");
    EXPECT_EQ(folder->rows(folder->data(), "Patient.DB"), patients);   // the same patient takes them
    // a zip of something else says so on a second line
    writeZip(out + "photos.zip", {{"vacances.jpg", "jpeg"}});
    TfmImport w(m);
    w.SrceFile->setText(out + "photos.zip");
    w.btStartClick();
    EXPECT_EQ(w.lastMessage, "Echec à l'importation !\nL'archive contient 1 fichier(s) au lieu de 4.");
    EXPECT_EQ(messages().last(), w.lastMessage);
    // a file that is no zip at all says why in French too
    QFile faux(out + "faux.ORV");
    ASSERT_TRUE(faux.open(QIODevice::WriteOnly));
    faux.write("pas une archive");
    faux.close();
    TfmImport again(m);
    again.SrceFile->setText(out + "faux.ORV");
    again.btStartClick();
    EXPECT_EQ(again.lastMessage, "Echec à l'importation !\n" + out + "faux.ORV : ce n'est pas une archive zip");
}

TEST_F(ArchiveTest, ACaseTwinOfATemporaryTableStaysOutAndEntriesMatchWithoutCase)
{
    // a left-over of another system's folder: TMPPAT.DB beside TmpPat.DB, with another patient
    const QString twin = folder->data() + "/TMPPAT.DB";
    ASSERT_TRUE(QFile::copy(folder->data() + "/TmpPat.DB", twin));
    {
        dbe::Table t(folder->data(), "TMPPAT.DB");
        ASSERT_EQ(QFileInfo(t.fileName()).fileName(), "TMPPAT.DB");
        t.Open();
        t.Append();
        t.FieldByName("NOM")->setAsString("INTRUS");
        t.FieldByName("PRENOM")->setAsString("Autre");
        t.Post();
    }
    const QByteArray twinBytes = readFile(twin);
    const QString file = out + "twin.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    // the archive holds the four files the export wrote, by their names
    QStringList entries;
    for (const auto& e : orvo::platform::OrvoZip::list(file))
        entries << e.name;
    entries.sort();
    QStringList expected = archiveTableFiles();
    expected.sort();
    ASSERT_EQ(entries, expected);
    QTemporaryDir work;
    const auto listed = orvo::platform::OrvoZip::list(file);
    for (int i = 0; i < listed.size(); ++i)
        orvo::platform::OrvoZip::extract(file, i, work.path() + "/" + listed[i].name, 1 << 30);
    {
        dbe::Table t(work.path(), "TmpPat.DB");
        t.Open();
        ASSERT_EQ(t.RecordCount(), 1);
        EXPECT_EQ(t.FieldByName("NOM")->AsString(), "DUPONT");
    }
    EXPECT_EQ(readFile(twin), twinBytes) << "the twin is none of the export's";

    // an archive whose entries name the four tables in another case imports
    QList<Entry> upper;
    for (const auto& e : listed)
        upper << Entry{e.name.toUpper(), readFile(work.path() + "/" + e.name)};
    writeZip(out + "upper.ORV", upper);
    const int exams = folder->rows(folder->data(), "Examen.DB");
    const QString imported = importFrom(out + "upper.ORV");
    EXPECT_TRUE(imported.startsWith("Importation réussie !\n\nDUPONT Jean")) << imported.toStdString();
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB"), exams + 1);
}

TEST_F(ArchiveTest, WhatAKilledExportLeftGoesAtTheNextExportAndAtTheStart)
{
    ASSERT_TRUE(exportTo(out + "first.ORV").startsWith("Export réussi"));   // ticks the examinations
    const auto leftovers = [&] {
        QStringList l = QDir(out).entryList(QDir::Files | QDir::Hidden);
        return l.filter(QRegularExpression("^\\.k\\.ORV\\."));
    };
    const auto killedExport = [&] {
        QProcess helper;
        helper.start(binDir() + "/app_test_helper", {"export-archive", out + "k.ORV", "DUPONT"});
        EXPECT_TRUE(helper.waitForStarted());
        EXPECT_TRUE(waitFor([&] { return helper.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit) << helper.readAllStandardOutput().toStdString();
    };
    killedExport();
    ASSERT_FALSE(leftovers().isEmpty()) << "the killed export left its partial archive";
    EXPECT_FALSE(QFile::exists(out + "k.ORV"));
    // the next export, into another folder
    QTemporaryDir elsewhere;
    ASSERT_TRUE(exportTo(elsewhere.path() + "/next.ORV").startsWith("Export réussi"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    // the start of the program
    killedExport();
    ASSERT_FALSE(leftovers().isEmpty());
    p.finish();
    OVExit();   // the library starts again with the program
    p.start(false);
    ASSERT_EQ(p.stopped, 0);
    m = p.main.get();
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    // an export's own files are never taken for left-overs: the archives written stay
    EXPECT_TRUE(QFile::exists(out + "first.ORV"));
    EXPECT_TRUE(QFile::exists(elsewhere.path() + "/next.ORV"));
}

TEST_F(ArchiveTest, AnArchiveOfANewerStructureIsRefusedOrSaysWhatItLeftOut)
{
    const QString file = out + "a.ORV";
    ASSERT_TRUE(exportTo(file).startsWith("Export réussi"));
    QTemporaryDir work;
    const auto listed = orvo::platform::OrvoZip::list(file);
    for (int i = 0; i < listed.size(); ++i)
        orvo::platform::OrvoZip::extract(file, i, work.path() + "/" + listed[i].name, 1 << 30);
    // every table with a field this version does not know, filled
    for (const QString& n : archiveTableFiles()) {
        dbe::Table t(work.path(), n);
        t.AddFields({dbe::FieldDef("EXTRA", dbe::FieldType::String, 20)});
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.FieldByName("EXTRA")->setAsString("nouveau");
            t.Post();
        }
        t.Close();
        QFile::remove(work.path() + "/." + n + ".lck");
    }
    auto zipOf = [&](const QString& name) {
        QList<Entry> e;
        for (const QString& n : archiveTableFiles())
            e << Entry{n, readFile(work.path() + "/" + n)};
        writeZip(out + name, e);
        return out + name;
    };
    // known format: imported, and the message names what was left out
    const QString extra = zipOf("extra.ORV");
    const int exams = folder->rows(folder->data(), "Examen.DB");
    const QString imported = importFrom(extra);
    EXPECT_TRUE(imported.startsWith("Importation réussie !\n\nDUPONT Jean\n1 examen(s)\n3 mesure(s)\n\n")) << imported.toStdString();
    for (const QString& n : archiveTableFiles())
        EXPECT_TRUE(imported.contains("EXTRA (" + n + ")")) << imported.toStdString();
    EXPECT_EQ(folder->rows(folder->data(), "Examen.DB"), exams + 1);

    // a newer format mark: refused, naming the version, and nothing changes
    for (const QString& n : archiveTableFiles()) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((work.path() + "/" + n).toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE _dbe_info SET value = '2' WHERE key = 'format'", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const QString newer = zipOf("newer.ORV");
    const State before = state();
    TfmImport w(m);
    w.SrceFile->setText(newer);
    w.btStartClick();
    EXPECT_EQ(w.lastMessage, "Echec à l'importation !\nL'archive vient d'une version plus récente du programme (format de "
                             "table 2, cette version lit le format 1) : importez-la sur un poste à jour.");
    EXPECT_TRUE(state() == before);
    EXPECT_EQ(unpackedFolders(), 0);
}
