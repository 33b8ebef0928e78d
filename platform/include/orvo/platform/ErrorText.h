#pragma once
// What the user reads when something fails: one sentence in French that names the table, the
// file or the field the failure is about, and says what to do. Every program shows errors
// through it (message boxes, the import reports, the reasons of a failed archive), so that no
// text of the database engine, of SQLite, of libzip, of the system or of Qt reaches a practice
// in English. The engine's own record stays as the engine gave it: the error logs
// (DBERROR.TXT) write the engine error's entries, not this sentence.
//
// A text that is none of those (the programs' own French reasons) comes back as it is, its
// lines joined with " - ", so that it fits one line of a message or of a log.
#include <QString>

#include <exception>

namespace orvo::platform {

// The sentence of an error raised by the engine (EngineError, DatabaseError), the archive
// library (ZipError) or anything else (its what()).
QString ErrorText(const std::exception& e);

// The sentence of an error's text, for a reason that comes as text ("<file> : <reason>" of the
// archives, a system or Qt error string).
QString ErrorText(const QString& text);

} // namespace orvo::platform
