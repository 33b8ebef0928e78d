#pragma once
// The coupling with the practice software: the patients it leaves in EXCHANGE.TXT (records of
// twelve lines) or COUPLAGE.INI (one patient), read into commands and applied to the patient
// table. No window of its own: the questions go through the dialog service and the
// confirmation box, the progress through the please-wait window.
#include "ExchangeRecords.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace dbe { class Table; }

namespace orvo99 {

class TF_Data;

namespace exchange {

// A command letter of the practice software.
enum class TExchangeCommand : char { Add = 'A', Modify = 'M', Delete = 'S', Read = 'R' };
// The two files (the notice's reading tries them in this order).
enum TExchangeFileKind : int { ekExchangeText = 170, ekCouplingIni = 171 };

// The most of EXCHANGE.TXT one piece of a reading takes: a reading takes the file piece by
// piece. A record that does not end within this many bytes from its start is set aside (its
// first part goes to EXCHANGE.REJ) and the reading goes on after it.
constexpr int64_t kExchangeReadLimit = 1 << 20;
// The first bytes of a record too long to read that EXCHANGE.REJ keeps.
constexpr int64_t kRejectedPart = 4096;

struct TCommand {
    bool done = false;
    TExchangeCommand command = TExchangeCommand::Add;
    int32_t key = 0;          // the practice software's key (0 from EXCHANGE.TXT)
    QString NOM, PRENOM;      // upper-cased, accents kept, without blanks around them
    QChar sex = QLatin1Char(' ');
    QDate birthDate;          // invalid: the zero date
    float weight = 0;
    uint16_t height = 0;
    float shoeSize = 0;
    QString address, town, postalCode, telephone;
    // EXCHANGE.TXT: the record's lines as read and the bytes it starts and ends at in the file.
    QStringList lines;
    int64_t startOffset = 0, endOffset = 0;
    // What the patient stored lacks of the record, or shares with another patient (a sex not
    // known, a text cut to its field, the practice software's key of another patient): said in
    // the reading's message and, with the record, kept in EXCHANGE.REJ.
    QList<ExchangeReason> notes;
};

// Conversions of the practice software's texts (readDecimal, readHeight: ExchangeRecords.h).
// COUPLAGE.INI's DateNaissance: eight digits YYYYMMDD whatever the date format, else a date as
// EXCHANGE.TXT writes it (readBirthDate: dd/mm/yyyy). Invalid, with the reason in `why` when
// given, when it is no birth date a patient can have (empty, an impossible day, a year of two
// digits, after today).
QDate readIniBirthDate(const QString& text, ExchangeReason* why = nullptr);
// The text a weight or a shoe size is stored as (the process's decimal separator).
QString decimalText(float value);

// What one reading did, over every piece of the file it took: the patients its records named
// and deleted, the names M and R found nobody for, and the records that went to EXCHANGE.REJ.
struct ExchangeReading {
    bool begun = false;
    qint64 shownBefore = -1;      // the data module's current patient when the reading began
    QList<qint64> named;          // the patients of the commands A, M and R applied, in order
    QSet<qint64> deleted;         // the patients of the commands S applied
    QStringList notFound;         // "NOM PRENOM" of the commands M and R that named nobody
    QList<ExchangeReason> setAside;
    QList<ExchangeReason> notes;  // of the records applied (TCommand::notes)
    int applied = 0;
    int waitingLines = 0;         // lines of a last record not whole yet, left in the file
};

class TCommandList {
public:
    TCommandList();
    ~TCommandList();

    QList<TCommand>& commands() { return commands_; }
    int count() const { return int(commands_.size()); }
    // Forgets the commands and the records set aside of the last piece read (not the reading).
    void clear();

    // Appends a command; NOM and PRENOM are upper-cased, without the blanks around them.
    TCommand& AddCommand(TExchangeCommand command, int32_t key, const QString& nom, const QString& prenom, QChar sex,
                         const QDate& birthDate, float weight, uint16_t height, float shoeSize, const QString& address,
                         const QString& town, const QString& postalCode, const QString& telephone);

    // Reads the next piece of EXCHANGE.TXT (at most kExchangeReadLimit bytes after the blank
    // bytes it starts with, whole lines only) into commands; the groups of lines that are no
    // record (ExchangeRecords.h), and the records too long to read, are set aside with their
    // reason. The file is not changed here: FinishExchangeText does it after Apply. False when
    // the file does not exist.
    bool LoadExchangeText(const QString& fileName);
    // The records cut from the lines of a piece: those that fit become commands, the other
    // groups are set aside.
    void ParseExchangeRecords(const QList<ExchangeLine>& lines, bool toEnd);
    // COUPLAGE.INI: one command A, unless its patient has no name or first name, or a birth date
    // that is none (readIniBirthDate): then no command, and iniRefused() says why. False when
    // the file does not exist. The file is not changed.
    bool LoadCouplingIni(const QString& fileName);
    const ExchangeReason& iniRefused() const { return iniRefused_; }

    // Applies the commands in order to the patient table; returns the number of commands
    // applied. Patients are found through an index of the table's names made once per call:
    // NOM and PRENOM compared without the blanks around them and folded (case and accents); a
    // patient whose names are written exactly so is taken first, and where none is and several
    // match, the command changes nobody. A name longer than its field is refused (cut, it could
    // name another patient). An A for a patient known by its names with another birth date asks
    // which one takes the new birth date, a new patient being the default answer (TfmNamesake);
    // an A whose new patient another workstation added meanwhile updates it. A command refused
    // by the operator, whose patient is not found or not told apart (M, S, R), or whose writing
    // fails for a reason of its own, is set aside with its reason; a failure of the folder or
    // the table (isPlaceError: locked by another program, read-only, damaged, full) stops the
    // list there, said once (that command and the following stay for the next reading) unless
    // `stopOnLock` is false, when the error reaches the caller. A patient added takes the
    // current operator. The current patient does not move here (ShowNamedPatient).
    int Apply(TF_Data& data, bool stopOnLock = true);
    // Whether an error is a table locked or busy in another program.
    static bool isLockError(const std::exception& e);
    // Whether an error is the folder's or the table's rather than the record's: a lock, a table
    // or folder that is read-only, damaged, missing or cannot be reached, a full disk.
    static bool isPlaceError(const std::exception& e);

    // After Apply on EXCHANGE.TXT: the records set aside go to EXCHANGE.REJ beside it, and the
    // bytes taken (records applied or set aside, blank lines) leave the file, when it still
    // holds the bytes read (otherwise it is left as it is), without the file being replaced: a
    // program that holds it open goes on writing into it (ExchangeFile.h). When EXCHANGE.REJ
    // cannot be written nothing leaves the file, and the error is shown once (again only after
    // a later writing succeeded). True when the bytes taken left the file.
    bool FinishExchangeText();

    // After the reading: the data module's current patient becomes the last patient a command
    // A, M or R named that still exists, else the one current before the reading. True when
    // it is shown for a command applied (a patient named, or a deletion with the patient of
    // before still there).
    bool ShowNamedPatient(TF_Data& data);
    // The message of the reading: the names M and R found nobody for, how many records went to
    // EXCHANGE.REJ and why, counted by reason, the notes of the records applied, counted by
    // kind, and a last record that waits incomplete; empty when there is none of them.
    QString readingMessage() const;

    // Records set aside in the last piece, with their reason and lines (tests read them).
    struct Rejected {
        ExchangeReason reason;
        QStringList lines;
        int64_t endOffset = 0;
    };
    const QList<Rejected>& rejected() const { return rejected_; }
    const ExchangeReading& reading() const { return reading_; }
    int applied() const { return applied_; }
    // Whether the list stopped on a failure of the folder or the table (isPlaceError).
    bool stoppedOnLock() const { return stoppedOnLock_; }
    // After LoadExchangeText: whether the file held anything but blank bytes, whether this
    // piece ran to its end, and whether it took any byte.
    bool held() const { return held_; }
    // After LoadExchangeText: the lines of a last record not whole yet at the end of the file.
    int waitingLines() const { return waiting_; }
    bool readToEnd() const { return readToEnd_; }
    bool tookBytes() const { return consumedEnd_ > readStart_; }

    // Told after each command applied with the offset of the file it ends at (the reading's
    // progress); it may process pending events.
    void setProgress(std::function<void(int64_t offset)> progress) { progress_ = std::move(progress); }

    // The date and time written before each record set aside (tests fix it).
    static void setClock(std::function<QDateTime()> now);

private:
    class PatientIndex;
    bool applyOne(TF_Data& data, TCommand& c, ExchangeReason& refused);
    // The patient whose names and birth date are exactly the record's, as the patients' unique
    // index compares them (one another workstation added); -1 for none.
    qint64 storedExactly(const TCommand& c);
    void reject(const ExchangeReason& reason, const QStringList& lines, int64_t endOffset);

    QList<TCommand> commands_;
    QList<Rejected> rejected_;
    ExchangeReading reading_;
    QString file_;
    QByteArray head_;          // the last bytes read from EXCHANGE.TXT
    int64_t headStart_ = 0;    // where head_ starts: blank bytes and records too long to read come before
    QByteArray skippedHash_;   // of the bytes before head_
    int64_t consumedEnd_ = 0;  // bytes of the file that leave it
    int64_t readStart_ = 0;    // where the piece starts, after the blank bytes
    bool held_ = false;
    bool readToEnd_ = false;
    int waiting_ = 0;
    int applied_ = 0;
    bool stoppedOnLock_ = false;
    std::function<void(int64_t)> progress_;
    std::unique_ptr<dbe::Table> patients_;
    std::unique_ptr<PatientIndex> index_;
    std::unique_ptr<dbe::Table> byNames_;   // Patient.DB on "Patient_Existant", opened when needed
    ExchangeReason iniRefused_;
};

// Reads the file of the kind, applies it and answers whether the file held anything: a record
// applied, set aside or waiting (on a lock, or still being written). Only a file without any
// lets the caller try the other file. False when the file does not exist. EXCHANGE.TXT that the
// program may not take (exchangeFileState: a link, not a regular file, one it cannot read or
// empty) is not read: one message says so, once until it can be taken, and it counts as held
// unless it is empty. EXCHANGE.TXT is taken
// piece by piece to its end, processing pending events between records (notices that come
// meanwhile wait, user input too), with a please-wait window showing the progress when it
// takes a while; then one message says what was set aside and why. `patientShown` (when given)
// tells whether a patient is now shown for the file (ShowNamedPatient). Errors other than
// those set aside reach the caller.
bool ImportExchangeFile(TExchangeFileKind kind, const QString& fileName, bool* patientShown = nullptr);

// Makes the options dialog and the main window's notice read the files through
// ImportExchangeFile, answering an ExchangeOutcome (the program calls it once at its start).
void installExchangeImport();

} // namespace exchange
} // namespace orvo99
