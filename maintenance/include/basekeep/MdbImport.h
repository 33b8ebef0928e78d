#pragma once
// The import of the earlier posture product's Access database ("Telmora2000.mdb") into the
// database "DB" (layout B), without windows. The wizard TfmMdbImport drives it.
#include <orvo/platform/AccessSource.h>
#include <orvo/platform/ImportRows.h>

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <memory>

namespace basekeep {

class MaintLog;

// The file the wizard looks for in the chosen folder.
inline const char* kAccessFileName = "Telmora2000.mdb";

// Sample file name of a sequence: the patient's code, then the sequence number right-aligned
// in 3 characters, ".pos", every blank as "0" (code "12", sequence 7: "12007.pos").
QString PosFileName(const QString& codePatient, double numSequence);

// Reads a sample file ("x,y" per line, '.' as decimal point) into n samples of two 4-byte
// floats, x then y: a shorter file leaves zeros, a longer one extends the stream. Returns
// false with error set when the file cannot be read, a value is not a number, n is outside
// 0..8,000,000 or the samples would pass 64 MB.
bool ReadPosFile(const QString& path, qint64 n, QByteArray& stream, QString* error = nullptr);

// Birth date of an Access patient: a date after today loses 100 years.
QDate AccessBirthDate(const QDate& read, const QDate& today);

class MdbImporter {
public:
    struct Counts {
        int patients = 0, mesures = 0, types = 0, normes = 0, jeux = 0, present = 0;
    };
    using Hooks = orvo::platform::ImportHooks<Counts>;

    // full: sequences, protocols and exercises too; otherwise the patients only.
    explicit MdbImporter(bool full);
    ~MdbImporter();
    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    // The source and the folder its ".pos" files are under (folder/data/...). Reads the four
    // tables; AccessError when one is missing or unreadable.
    void setSource(std::unique_ptr<orvo::platform::AccessSource> source, const QString& folder);
    int sourcePatients() const;
    int sourceSequences() const;
    int sourceTypes() const;
    int sourceExercices() const;

    // Imports every Access patient (one transaction each) with CurrentUser as the user of the
    // rows, writing IMPORT.log.
    void Run(int currentUser);
    bool running() const { return running_; }
    Counts counts() const { return counts_; }

private:
    void line(const QString& text);
    void counted();
    void fail(const QString& text, const QString& ident, const QString& error);
    void importSequence(const orvo::platform::AccessRow& s);
    bool appendType(const orvo::platform::AccessRow& proto, QVariant& fkNorm);
    void importExercice(const orvo::platform::AccessRow& x);
    struct Impl;
    std::unique_ptr<Impl> d;
    Hooks hooks_;
    Counts counts_;
    bool full_;
    bool running_ = false;
    std::shared_ptr<MaintLog> log_;
};

} // namespace basekeep
