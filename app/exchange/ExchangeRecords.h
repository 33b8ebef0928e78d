#pragma once
// The records of EXCHANGE.TXT cut out of the bytes read: lines ended by CR LF, LF or a lone CR,
// then groups of twelve lines whose shape is checked before anything is applied. A group that
// does not fit is set aside whole, with why, and the cutting goes on at the next line that
// starts a record that fits, so that a record with a line missing or one too many never shifts
// the records after it into junk patients. No file and no table here: the caller reads the
// bytes and applies the records.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace orvo99::exchange {

// One line of the file.
struct ExchangeLine {
    QString text;       // decoded (UTF-8 or Windows-1252), without its line end, a tab read as a blank
    int64_t end = 0;    // offset in the file just after its line end
    bool ended = true;  // false: the last line of the file, without a line end (yet)
};

// Splits the bytes read at `start` of the file into lines. `toEnd`: the bytes run to the end
// of the file, so that a last line without a line end counts (otherwise it is left for later).
// A CR LF pair is one line end, wherever it is cut.
QList<ExchangeLine> splitExchangeLines(const QByteArray& bytes, int64_t start, bool toEnd);

// A decimal written with either separator; false when it is no number.
bool readDecimal(const QString& text, double& value);
// A height in cm: a decimal with either separator, a value below 3 taken as metres (x 100),
// rounded to whole centimetres; `fallback` when it is no number (or out of range).
uint16_t readHeight(const QString& text, uint16_t fallback);

// Why a group of lines was set aside: `kind`, the words a message counts it under, and `text`,
// the line EXCHANGE.REJ writes (the kind and what was found).
struct ExchangeReason {
    QString kind;
    QString text;
    // A weight, height or shoe size read but outside the values a person can have.
    bool outOfRange = false;
    bool isEmpty() const { return kind.isEmpty(); }
};

// Whether a line is blank (nothing but spaces): blank lines between records carry nothing.
bool isBlankLine(const QString& line);
// The command letter of a line that holds one of A, M, S, R (either case, blanks around it
// allowed) and nothing else; a null character otherwise.
QChar commandLetter(const QString& line);
// The line as EXCHANGE.REJ and the reasons show it: control characters written as \xHH.
QString printable(const QString& line);

// The values a person can have. A number outside them in a record is most often another line
// moved into that place by a line missing or one too many (a shoe size read as the height).
constexpr double kMaxWeight = 650;                 // kg; 0 is "not known"
constexpr int kMinHeight = 50, kMaxHeight = 280;   // cm; 0 is "not known"
constexpr double kMinShoeSize = 10, kMaxShoeSize = 60;
constexpr int kFirstBirthYear = 1900;

// A birth date as a record writes it: the system's short date format with the year in four
// digits (dd/mm/yyyy), a day that exists, not after today and not before 1900. The reason it is
// none (empty when it is one), and the date.
ExchangeReason readBirthDate(const QString& text, QDate& date);
// Whether a birth date read otherwise (COUPLAGE.INI's eight digits) is one a patient can have.
ExchangeReason birthDateInRange(const QDate& date, const QString& text);
// The sex of a record's line: M for "M", "H", "Homme", "Masculin", F for "F", "Femme",
// "Féminin" (any case, with or without the accent), a blank for an empty line. False, with a
// blank, for anything else: the patient is stored without a sex, never refused for it.
bool readSex(const QString& line, QChar& sex);

// The reason twelve lines do not make a record (empty when they do): a control character, a
// command line that is not one known letter, an empty NOM or PRENOM, a birth date that is not a
// date a patient can have (readBirthDate), a weight, height or shoe size that is no number or
// outside the values a person can have (an empty one is allowed), or a telephone that is a
// command letter alone (the next record's first line). The sex line refuses nothing (readSex).
ExchangeReason recordShape(const QStringList& twelve);

// A group of lines: a record that fits (no reason) or lines set aside whole.
struct ExchangeGroup {
    int first = 0;
    int count = 0;
    ExchangeReason reason;
    bool fits() const { return reason.isEmpty(); }
};

struct ExchangeCut {
    QList<ExchangeGroup> groups;
    // Lines taken (the groups and the blank lines around them); the lines after them wait for a
    // later reading: a last record still being written, or one that the bytes read cut.
    int taken = 0;
};

// What a number out of range most often means in a record whose last line, or the line after
// it, is blank: a line missing or one too many.
extern const QString kShiftedLineHint;

// Cuts the lines into records. `toEnd`: the lines run to the end of the file. A record fits
// when its twelve lines have the shape of a record (recordShape) and the first line after it
// that is not blank starts a record or ends the file: a command letter, the end of the file, or
// a few lines that close the file (no command letter and no digit in them: a closing "FIN", the
// NUL bytes a writer that stopped short leaves), which are then set aside on their own. A blank
// line is a field of the record it falls in or a separator, never both: where a record that fits
// starts inside a group that does not, the group ends there. A group that does not fit is set
// aside up to the next line that starts a record that fits: twelve lines in the place of a record
// (a command line, and records going on after them) as one record with what is wrong in it, other
// lines as one group with their count (a stray line alone). A last record of eleven lines, each
// ended, that the end of the file closes is whole: its twelfth line, the telephone, is empty (a
// writer that joins the lines with line ends leaves none after an empty last line); it is a
// group of eleven lines. A weight, height or shoe size out of range in a record whose last line,
// or the line after it, is blank gets kShiftedLineHint in its reason.
ExchangeCut cutExchangeRecords(const QList<ExchangeLine>& lines, bool toEnd);

} // namespace orvo99::exchange
