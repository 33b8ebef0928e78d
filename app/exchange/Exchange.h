#pragma once
// The coupling with the practice software: the patients it leaves in EXCHANGE.TXT (records of
// twelve lines) or COUPLAGE.INI (one patient), read into commands and applied to the patient
// table. No window of its own: the questions go through the dialog service and the
// confirmation box.
#include <QByteArray>
#include <QDate>
#include <QList>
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

// The most of EXCHANGE.TXT one reading takes: the rest waits for the next reading. A record
// that does not end within this many bytes from its start is set aside (its first part goes to
// EXCHANGE.REJ) and the reading goes on after it.
constexpr int64_t kExchangeReadLimit = 1 << 20;
// The first bytes of a record too long to read that EXCHANGE.REJ keeps.
constexpr int64_t kRejectedPart = 4096;

struct TCommand {
    bool done = false;
    TExchangeCommand command = TExchangeCommand::Add;
    int32_t key = 0;          // the practice software's key (0 from EXCHANGE.TXT)
    QString NOM, PRENOM;      // upper-cased, accents kept
    QChar sex = QLatin1Char(' ');
    QDate birthDate;          // invalid: the zero date
    float weight = 0;
    uint16_t height = 0;
    float shoeSize = 0;
    QString address, town, postalCode, telephone;
    // EXCHANGE.TXT: the record's lines as read and the bytes it ends at in the file.
    QStringList lines;
    int64_t startOffset = 0, endOffset = 0;
};

// Conversions of the practice software's texts.
// A decimal written with either separator; false when it is no number.
bool readDecimal(const QString& text, double& value);
// A height in cm: a decimal with either separator, a value below 3 taken as metres (x 100),
// rounded to whole centimetres; `fallback` when it is no number (or out of range).
uint16_t readHeight(const QString& text, uint16_t fallback);
// COUPLAGE.INI's DateNaissance: eight digits YYYYMMDD (an impossible day gives the zero date);
// any other length gives 15/01/2003.
QDate readIniBirthDate(const QString& text);
// The text a weight or a shoe size is stored as (the process's decimal separator).
QString decimalText(float value);

class TCommandList {
public:
    TCommandList();
    ~TCommandList();

    QList<TCommand>& commands() { return commands_; }
    int count() const { return int(commands_.size()); }
    void clear();

    // Appends a command; NOM and PRENOM are upper-cased.
    TCommand& AddCommand(TExchangeCommand command, int32_t key, const QString& nom, const QString& prenom, QChar sex,
                         const QDate& birthDate, float weight, uint16_t height, float shoeSize, const QString& address,
                         const QString& town, const QString& postalCode, const QString& telephone);

    // Reads EXCHANGE.TXT (at most kExchangeReadLimit bytes, whole lines only) into commands;
    // records that cannot be used (a bad command letter, a control character in a line, no end
    // within the read limit) are set aside with their reason. The file is not changed here:
    // FinishExchangeText does it after Apply. False when the file does not exist.
    bool LoadExchangeText(const QString& fileName);
    // Records of twelve lines from the lines read (each with the byte offset it ends at);
    // a last group of fewer than twelve lines is left for a later reading.
    void ParseExchangeRecords(const QList<QByteArray>& lines, const QList<int64_t>& lineEnds);
    // COUPLAGE.INI: one command A. False when the file does not exist. The file is not changed.
    bool LoadCouplingIni(const QString& fileName);

    // Applies the commands in order to the data module's patient table; returns the number of
    // commands applied. NOM and PRENOM are compared with the patients' names folded (case and
    // accents). A command refused by the operator, whose patient is not found (M, S, R), or
    // whose writing fails, is set aside with its reason; a table locked by another program
    // stops the list there (that command and the following stay for the next reading) unless
    // `stopOnLock` is false, when the lock error reaches the caller. The patient of each
    // command A, M and R becomes the data module's current patient, whatever the operator
    // filter; a patient added takes the current operator.
    int Apply(TF_Data& data, bool stopOnLock = true);
    // Whether an error is a table locked or busy in another program.
    static bool isLockError(const std::exception& e);

    // After Apply on EXCHANGE.TXT: the records set aside go to EXCHANGE.REJ beside it, and the
    // records applied or set aside leave the file: when it still starts with the bytes read,
    // what follows them (records kept, a short last group, anything appended since) is
    // written to a temporary file renamed over it; otherwise the file is left as it is.
    // When EXCHANGE.REJ cannot be written nothing leaves the file, and the error is shown once
    // (again only after a later writing succeeded).
    void FinishExchangeText();

    // Records set aside, as "<reason>" with their lines (tests read them).
    struct Rejected {
        QString reason;
        QStringList lines;
        int64_t endOffset = 0;
    };
    const QList<Rejected>& rejected() const { return rejected_; }
    int applied() const { return applied_; }
    bool stoppedOnLock() const { return stoppedOnLock_; }
    // After Apply: whether the patient of the last command A, M or R is the data module's
    // current patient (true when the list held none of them and did not stop on a lock).
    bool patientShown() const { return patientShown_; }

    // The date and time written before each record set aside (tests fix it).
    static void setClock(std::function<QDateTime()> now);

private:
    struct Patient;
    bool applyOne(TF_Data& data, TCommand& c, QString& refused);
    void reject(const QString& reason, const QStringList& lines, int64_t endOffset);

    QList<TCommand> commands_;
    QList<Rejected> rejected_;
    QString file_;
    QByteArray head_;          // the last bytes read from EXCHANGE.TXT
    int64_t headStart_ = 0;    // where head_ starts: the records too long to read come before
    QByteArray skippedHash_;   // of the bytes before head_
    int64_t consumedEnd_ = 0;  // bytes of the file that leave it
    int applied_ = 0;
    bool stoppedOnLock_ = false;
    bool patientShown_ = true;
    std::unique_ptr<dbe::Table> patients_;
};

// Reads the file of the kind, applies it and answers whether the file held any command
// (applied, set aside or left waiting on a lock): only a file without one lets the caller try
// the other file. False when the file does not exist. `patientShown` (when given) tells whether
// the patient the file names is now the current patient; when it is not, the reason was shown.
// Errors other than those set aside reach the caller.
bool ImportExchangeFile(TExchangeFileKind kind, const QString& fileName, bool* patientShown = nullptr);

// Makes the options dialog and the main window's notice read the files through
// ImportExchangeFile, answering an ExchangeOutcome (the program calls it once at its start).
void installExchangeImport();

} // namespace exchange
} // namespace orvo99
