#pragma once
// Errors of the database engine.
//
// EngineError is what the engine raises for an engine failure (a locked table, a key
// violation, a missing or damaged table file, any failure of the storage layer). It
// carries a list of entries, each with the engine's 16-bit code split into category
// (high byte) and subcode (low byte), and the native code of the storage layer
// (the SQLite result code, or an errno).
//
// DatabaseError is everything else the data-access layer raises: a declared field that
// the table lacks, a conversion that fails, a call in the wrong state. Callers rely on
// the two being different types.

#include <QList>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace dbe {

// Engine codes (category << 8 | subcode).
namespace Err {
constexpr uint16_t NotFoundBase    = 0x2200;
constexpr uint16_t RecNotFound     = 0x2206;  // record / key not found
constexpr uint16_t DataCorruptBase = 0x2300;
constexpr uint16_t HeaderCorrupt   = 0x2301;  // corrupt table header: not a table file
constexpr uint16_t FileCorrupt     = 0x2302;  // corrupt file (other than the header)
constexpr uint16_t IndexCorrupt    = 0x2305;
constexpr uint16_t IoBase          = 0x2400;
constexpr uint16_t ReadErr         = 0x2401;
constexpr uint16_t WriteErr        = 0x2402;
constexpr uint16_t DirNoAccess     = 0x2403;
constexpr uint16_t FileDeleteFail  = 0x2404;
constexpr uint16_t FileNoAccess    = 0x2405;
constexpr uint16_t IntegrityBase   = 0x2600;
constexpr uint16_t KeyViol         = 0x2601;  // 9729: key violation
constexpr uint16_t MasterMissing   = 0x2603;  // the row a new row hangs on no longer exists
constexpr uint16_t ReqdErr         = 0x2604;  // field value required
constexpr uint16_t InvalidReqBase  = 0x2700;
constexpr uint16_t OutOfRange      = 0x2701;  // field number out of range
constexpr uint16_t InvalidParam    = 0x2702;
constexpr uint16_t InvalidFileName = 0x2703;
constexpr uint16_t NoSuchFile      = 0x2704;
constexpr uint16_t NoSuchIndex     = 0x270D;  // index does not exist
constexpr uint16_t InvalidFldType  = 0x2710;
constexpr uint16_t NameNotUnique   = 0x2719;  // name not unique in this context
constexpr uint16_t UnknownDb       = 0x271E;  // unknown database / alias not found
constexpr uint16_t InvalidDir      = 0x2722;
constexpr uint16_t InvalidBookmark = 0x2725;
constexpr uint16_t InvalidIdxDesc  = 0x2727;  // invalid index descriptor
constexpr uint16_t NoSuchTable     = 0x2728;  // table does not exist
constexpr uint16_t IndexExists     = 0x272B;
constexpr uint16_t TableOpen       = 0x272F;
constexpr uint16_t ActiveIndex     = 0x2733;  // index is being used to order the table
constexpr uint16_t InvalidFilter   = 0x2743;
constexpr uint16_t LockConflictBase= 0x2800;
constexpr uint16_t Locked          = 0x2801;  // record locked by another user
constexpr uint16_t RecChanged      = 0x2821;  // the row changed since the cursor read it
constexpr uint16_t FileBusy        = 0x2803;  // table is busy (open exclusively elsewhere)
constexpr uint16_t FileLocked      = 0x2805;  // table is locked by another user
constexpr uint16_t AlreadyLocked   = 0x2807;
constexpr uint16_t NotLocked       = 0x2808;
constexpr uint16_t NeedExclAccess  = 0x280D;  // operation needs exclusive access
constexpr uint16_t SecBase         = 0x2900;
constexpr uint16_t ReadOnlyDir     = 0x2904;
constexpr uint16_t ReadOnlyFld     = 0x2906;
constexpr uint16_t IcBase          = 0x2A00;
constexpr uint16_t NotIndexed      = 0x2A05;
constexpr uint16_t TableReadOnly   = 0x2A0B;
constexpr uint16_t ConfigBase      = 0x2C00;
constexpr uint16_t ObjNotFound     = 0x2C08;  // alias / object not found in the configuration
constexpr uint16_t OtherBase       = 0x2E00;
constexpr uint16_t QueryBase       = 0x2E00;  // query / SQL failure (native code: SQLite's)
constexpr uint16_t QuerySyntax     = 0x2E2D;  // SQL that cannot be prepared
} // namespace Err

struct ErrorEntry {
    QString Message;
    uint8_t Category = 0;   // high byte of ErrorCode()
    uint8_t SubCode = 0;    // low byte of ErrorCode()
    int32_t NativeError = 0;
    uint16_t ErrorCode() const { return uint16_t((Category << 8) | SubCode); }

    static ErrorEntry make(uint16_t code, const QString& message, int32_t native = 0);
};

class EngineError : public std::exception {
public:
    EngineError() = default;
    EngineError(uint16_t code, const QString& message, int32_t native = 0);
    explicit EngineError(QList<ErrorEntry> errors);

    QList<ErrorEntry> Errors;
    // The table file the failure is about, when the cursor that met it knows it: the user's
    // message names it. Not an entry: the logs write the entries as the engine gave them.
    QString Table;

    // The whole message (the entries' messages, one per line), like the class library's.
    QString Message() const;
    // Code of the first entry (0 when the list is empty).
    uint16_t ErrorCode() const { return Errors.isEmpty() ? 0 : Errors.first().ErrorCode(); }
    int ErrorCount() const { return int(Errors.size()); }
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString& message);
    QString Message() const { return message_; }

private:
    QString message_;
};

} // namespace dbe
