#pragma once
// The records of EXCHANGE.TXT cut out of the bytes read: lines ended by CR LF, LF or a lone CR,
// then groups of twelve lines whose shape is checked before anything is applied. A group that
// does not fit is set aside whole, with why, and the cutting goes on at the next line that
// starts a record that fits, so that a record with a line missing or one too many never shifts
// the records after it into junk patients. No file and no table here: the caller reads the
// bytes and applies the records.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace orvo99::exchange {

// One line of the file.
struct ExchangeLine {
    QString text;       // decoded (UTF-8 or Windows-1252), without its line end
    int64_t end = 0;    // offset in the file just after its line end
    bool ended = true;  // false: the last line of the file, without a line end (yet)
};

// Splits the bytes read at `start` of the file into lines. `toEnd`: the bytes run to the end
// of the file, so that a last line without a line end counts (otherwise it is left for later).
// A CR LF pair is one line end, wherever it is cut.
QList<ExchangeLine> splitExchangeLines(const QByteArray& bytes, int64_t start, bool toEnd);

// A decimal written with either separator; false when it is no number.
bool readDecimal(const QString& text, double& value);

// Why a group of lines was set aside: `kind`, the words a message counts it under, and `text`,
// the line EXCHANGE.REJ writes (the kind and what was found).
struct ExchangeReason {
    QString kind;
    QString text;
    bool isEmpty() const { return kind.isEmpty(); }
};

// Whether a line is blank (nothing but spaces): blank lines between records carry nothing.
bool isBlankLine(const QString& line);
// The command letter of a line that holds one of A, M, S, R (either case, blanks around it
// allowed) and nothing else; a null character otherwise.
QChar commandLetter(const QString& line);
// The reason twelve lines do not make a record (empty when they do): a control character, a
// command line that is not one known letter, a birth date that is no date, a weight, height or
// shoe size that is no number (an empty one is allowed), or an A without NOM or PRENOM.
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

// Cuts the lines into records. `toEnd`: the lines run to the end of the file. A record fits
// when its twelve lines have the shape of a record and the first line after it that is not
// blank is a command letter (or the end of the file): a group that is not followed so is a
// record with a line missing or one too many. Lines that do not start a record that fits are
// set aside up to the next one that does.
ExchangeCut cutExchangeRecords(const QList<ExchangeLine>& lines, bool toEnd);

} // namespace orvo99::exchange
