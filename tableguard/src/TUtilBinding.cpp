// The table-utility binding: the library of each component kind (TUTIL32.so from the program
// folder), its sessions, and the verification and rebuild of a table through it.
#include <tableguard/TableGuard.h>

#include "GuardParts.h"

#include <tableguard/Notices.h>
#include <tableguard/Salvage.h>
#include <tableguard/TUtilApi.h>

#include <orvo/common/Paths.h>
#include <orvo/base/SharedLibrary.h>

#include <QDateTime>
#include <QFileInfo>

#include <sys/resource.h>

#include <cstring>
#include <vector>

namespace tableguard {

using orvo::base::SharedLibrary;

const char* const TUtilLibraryFile = "TUTIL32.so";

namespace {
const QString kNoBackup = QStringLiteral("NO_BACKUP");
} // namespace

// ------------------------------------------------------------------ TBDEUtil

namespace {

SharedLibrary& librarySlot(ComponentKind kind) {
    static SharedLibrary libraries[2];
    return libraries[kind == ComponentKind::Protector ? 0 : 1];
}

void showError(const QString& text) { notify(NoticeKind::Error, text); }

QString libraryErrorText(SharedLibrary* lib, uint16_t code) {
    if (lib && lib->isLoaded()) {
        if (auto fn = lib->function<TUGetErrorStringFn>("TUGetErrorString")) {
            char buffer[128];
            std::memset(buffer, 0, sizeof buffer);
            fn(code, buffer);
            return QString::fromUtf8(buffer, int(strnlen(buffer, sizeof buffer)));
        }
    }
    return QStringLiteral("TUtility error %1").arg(code);
}

// The engine's status check: a nonzero status raises an engine error carrying it.
void checked(SharedLibrary* lib, uint16_t status) {
    if (status != 0)
        throw dbe::EngineError(status, libraryErrorText(lib, status));
}

} // namespace

TBDEUtil::TBDEUtil(ComponentKind kind) : kind_(kind) {
    loaded_ = false;
    SharedLibrary& lib = librarySlot(kind);
    if (!lib.isLoaded()) {
        // Only ever from the program folder, by absolute path.
        const QString path = orvo::base::libraryPathInAppDir(QString::fromLatin1(TUtilLibraryFile));
        if (!path.isEmpty() && lib.load(path))
            lib.release();  // kept for the rest of the process
    }
    if (!lib.isLoaded()) {
        showError(QStringLiteral("TUtility DLL not found or cannot be loaded !"));
        return;
    }
    loaded_ = true;
    if (auto init = lib.function<TUInitFn>("TUInit"))
        checked(&lib, init(&Session));
    else
        showError(QStringLiteral("TUInit function not found in the TUtility.DLL"));
}

TBDEUtil::~TBDEUtil() {
    // The protector's session lives as long as the process; only the alias check ends its own.
    if (kind_ != ComponentKind::Rebuilder)
        return;
    SharedLibrary& lib = librarySlot(kind_);
    if (!lib.isLoaded())
        return;
    try {
        if (auto fn = lib.function<TUExitFn>("TUExit"))
            checked(&lib, fn(Session));
        else
            showError(QStringLiteral("TUExit function not found in the TUtility.DLL"));
    } catch (...) {
    }
}

SharedLibrary* TBDEUtil::Library(ComponentKind kind) {
    SharedLibrary& lib = librarySlot(kind);
    return lib.isLoaded() ? &lib : nullptr;
}

namespace detail {
void forgetTUtilLibrariesForTests() {
    librarySlot(ComponentKind::Protector).unload();
    librarySlot(ComponentKind::Rebuilder).unload();
}
} // namespace detail

namespace {
// Utility objects of protectors: kept to the end of the process, like their library.
std::vector<std::unique_ptr<TBDEUtil>>& keptUtilities() {
    static std::vector<std::unique_ptr<TBDEUtil>> kept;
    return kept;
}
} // namespace

// ------------------------------------------------------------------ GuardBase: the table utility

void GuardBase::ensureUtility() {
    if (util_)
        return;
    auto util = std::make_unique<TBDEUtil>(kind_);
    util_ = util.get();
    if (kind_ == ComponentKind::Protector)
        keptUtilities().push_back(std::move(util));
    else
        util.release();
    pump();
    if (!util_->Loaded())
        TUtilDLLinstalled = false;
}

void GuardBase::dropUtility() {
    if (!util_)
        return;
    if (kind_ == ComponentKind::Rebuilder)
        delete util_;
    util_ = nullptr;
}

void GuardBase::errorBox(const QString& text) { showError(text); }

// The information record of a table the utility rebuilt without every record: the damaged copy
// kept before the rebuild is read again to count what could not be rescued.
QString GuardBase::utilityLeftBehindText(dbe::Table* table, const QString&) {
    QString text = QStringLiteral("Table ") + table->TableName() +
                   QStringLiteral(" rebuilt by the TUtility DLL, but not every record could be rescued");
    if (damagedCopy_.isEmpty())
        return text;
    SalvageResult r;
    r.rowsWritten = lastRepair_.rowsRescued;
    r.keptAside = lastRepair_.rowsSetAside;
    r.undecodable = lastRepair_.recordsUnreadable;
    r.lostPages = lastRepair_.pagesUnreadable;
    r.textsRepaired = lastRepair_.textsRepaired;
    text += QStringLiteral(": ") + r.summary() + QStringLiteral(". The damaged file is kept as ") +
            QFileInfo(damagedCopy_).fileName();
    QStringList names;
    for (const QString& p : lastRepair_.setAsideIn)
        names << QFileInfo(p).fileName();
    if (!names.isEmpty())
        text += QStringLiteral(", the records set aside are in ") + names.join(QStringLiteral(", "));
    return text;
}

// The account of a table the utility rebuilt: the rows the rebuilt table holds, the rows its
// problem and key-violation tables received, and what the damaged copy holds that could not
// be read.
void GuardBase::accountUtilityRebuild(dbe::Table* table) {
    lastRepair_.replaced = true;
    lastRepair_.byUtility = true;
    lastRepair_.complete = lastRebuildCode_ == 0;
    lastRepair_.damagedCopy = damagedCopy_;
    auto rowsOf = [](const QString& path) {
        try {
            dbe::Table t(QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
            t.Open();
            const int n = t.RecordCount();
            t.Close();
            return n;
        } catch (...) {
            return 0;
        }
    };
    lastRepair_.rowsRescued = rowsOf(table->fileName());
    for (const QString& p : utilityTables_) {
        lastRepair_.rowsSetAside += rowsOf(p);
        lastRepair_.setAsideIn << p;
    }
    if (!lastRepair_.complete && !damagedCopy_.isEmpty()) {
        const SalvageResult r = readRows(damagedCopy_, {}, readFieldList(table->fileName()));
        lastRepair_.recordsUnreadable = r.undecodable;
        lastRepair_.pagesUnreadable = r.lostPages;
        lastRepair_.textsRepaired = r.textsRepaired;
    }
}

// ---- table utility

uint16_t GuardBase::checkStatus(uint16_t status) {
    checked(TBDEUtil::Library(kind_), status);
    return status;
}

bool GuardBase::TUtilRepair(dbe::Table* table, dbe::Table* backup, const QString& callerIn) {
    const QString caller = QStringLiteral("TUtilRepair called by ") + callerIn;
    // The process's current folder is never changed: every path below is absolute.
    const QString folder = dbe::session().resolveDatabase(table->DatabaseName());  // raises when unknown
    const QString tablePath = tableFilePath(folder, table->TableName());
    QString backupPath = kNoBackup;
    if (backup) {
        const bool describe = kind_ == ComponentKind::Protector || !backup->DatabaseName().isEmpty();
        if (describe) {
            const QString backupFolder = dbe::session().resolveDatabase(backup->DatabaseName());
            if (!backup->TableName().isEmpty())
                backupPath = tableFilePath(backupFolder, backup->TableName());
        }
    }
    TUtilNames names;
    if (kind_ == ComponentKind::Protector) {
        const QString dir = QFileInfo(tablePath).absolutePath() + QLatin1Char('/');
        names = {dir + QStringLiteral("VERIFY.DB"), dir + QStringLiteral("REBUILD.DB"), dir + QStringLiteral("FIX_BAK.DB"),
                 dir + QStringLiteral("KEYVIOL.DB"), dir + QStringLiteral("PROBLEM.DB")};
    } else {
        // The work tables in the process's private folder; the rows set aside beside the table,
        // as the internal rebuild keeps them: the private folder goes when the program ends.
        const QString dir = orvo::common::privateTempDir();
        const QString tableDir = QFileInfo(tablePath).absolutePath();
        const QString tuerr = orvo::common::joinPath(dir, QStringLiteral("_TUERR"));
        names = {tuerr, tuerr, orvo::common::joinPath(dir, QStringLiteral("FIX_BAK")),
                 orvo::common::joinPath(tableDir, QStringLiteral("_KEYVIOL.DB")),
                 orvo::common::joinPath(tableDir, QStringLiteral("_PROBLEM.DB"))};
    }
    // Where the utility keeps the old file (it adds ".DB" to a name without extension).
    utilityBackup_ = names.backupTable;
    if (!QFileInfo(utilityBackup_).fileName().contains(QLatin1Char('.')))
        utilityBackup_ += QStringLiteral(".DB");
    // The utility keeps the old file under that name, a second name of the table's own file:
    // a repair cut short after its new table took the old one's place leaves it for the next
    // opening to remove.
    if (!damagedCopy_.isEmpty())
        markRepairUnfinished(table, {}, utilityBackup_);
    const int rc = TUtilVerifyAndRebuild(tablePath, backupPath, names, caller);
    pump();
    return rc == 0;
}

int GuardBase::TUtilVerifyAndRebuild(const QString& tablePath, const QString& backupPath, const TUtilNames& names,
                                     const QString& caller) {
    int result = -1;
    const bool useBackup = backupPath != kNoBackup;
    SharedLibrary* lib = TBDEUtil::Library(kind_);
    if (!lib || !util_)
        return -1;

    // A fresh session.
    auto exitFn = lib->function<TUExitFn>("TUExit");
    if (!exitFn) {
        errorBox(QStringLiteral("TUExit function not found in the TUtility.DLL"));
        return -1;
    }
    checkStatus(exitFn(util_->Session));
    auto initFn = lib->function<TUInitFn>("TUInit");
    if (!initFn) {
        errorBox(QStringLiteral("TUInit function not found in the TUtility.DLL"));
        return -1;
    }
    checkStatus(initFn(&util_->Session));

    if (kind_ == ComponentKind::Rebuilder) {
        rlimit lim{};
        if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < 80)
            errorBox(QStringLiteral("Not enough file handles available for TUtility.DLL table repair funtion"));
    }

    auto verifyFn = lib->function<TUVerifyTableFn>("TUVerifyTable");
    auto countFn = lib->function<TUGetCRTblDescCountFn>("TUGetCRTblDescCount");
    auto fillFn = lib->function<TUFillCRTblDescFn>("TUFillCRTblDesc");
    auto rebuildFn = lib->function<TURebuildTableFn>("TURebuildTable");
    if (!verifyFn || !countFn || !fillFn || !rebuildFn)
        return -1;

    const QByteArray driver("PARADOX");
    const QByteArray verifyName = names.verifyTable.toUtf8();
    uint16_t counts[7] = {0, 0, 0, 0, 0, 0, 0};
    uint16_t status = 0;
    bool fromBackup = false;
    if (useBackup) {
        int32_t level = 0;
        const QByteArray b = backupPath.toUtf8();
        status = verifyFn(util_->Session, b.constData(), driver.constData(), verifyName.constData(), nullptr, 0, &level);
        if (status == 0) {
            status = countFn(util_->Session, b.constData(), &counts[0], &counts[1], &counts[2], &counts[3], &counts[4],
                             &counts[5], &counts[6]);
            if (status == 0)
                fromBackup = true;
            else
                LogTUtilError(lib, status, QStringLiteral("TUGetCRTblDescCount failed on Table: ") + backupPath, caller);
        }
    }
    const QByteArray t = tablePath.toUtf8();
    if (!fromBackup) {
        int32_t level = 0;
        status = verifyFn(util_->Session, t.constData(), driver.constData(), verifyName.constData(), nullptr, 0, &level);
        if (status != 0) {
            LogTUtilError(lib, status, QStringLiteral("TUVerifyTable failed on Table: ") + tablePath, caller);
        } else {
            status = countFn(util_->Session, t.constData(), &counts[0], &counts[1], &counts[2], &counts[3], &counts[4],
                             &counts[5], &counts[6]);
            if (status != 0)
                LogTUtilError(lib, status, QStringLiteral("TUGetCRTblDescCount failed on Table: ") + tablePath, caller);
        }
    }
    if (status != 0)
        return -1;

    // The descriptor, its arrays sized from the counts.
    CRTblDesc desc;
    std::memset(&desc, 0, sizeof desc);
    const QByteArray errName = names.errorTable.toUtf8();
    std::strncpy(desc.szTblName, t.constData(), TU_TBLNAME_LEN - 1);
    std::strncpy(desc.szTblType, driver.constData(), TU_TBLTYPE_LEN - 1);
    std::strncpy(desc.szErrTblName, errName.constData(), TU_PATH_LEN - 1);
    std::vector<char> fld(size_t(counts[0]) * TU_FLDDESC_SIZE), idx(size_t(counts[1]) * TU_IDXDESC_SIZE),
        sec(size_t(counts[2]) * TU_SECDESC_SIZE), vchk(size_t(counts[3]) * TU_VCHKDESC_SIZE),
        rint(size_t(counts[4]) * TU_RINTDESC_SIZE), optp(size_t(counts[5]) * TU_OPTPARAM_SIZE),
        optd(size_t(counts[6]) * TU_OPTDATA_SIZE);
    desc.iFldCount = counts[0];
    desc.pfldDesc = counts[0] ? reinterpret_cast<TUFldDesc*>(fld.data()) : nullptr;
    desc.iIdxCount = counts[1];
    desc.pidxDesc = counts[1] ? reinterpret_cast<TUIdxDesc*>(idx.data()) : nullptr;
    desc.iSecRecCount = counts[2];
    desc.psecDesc = counts[2] ? sec.data() : nullptr;
    desc.iValChkCount = counts[3];
    desc.pvchkDesc = counts[3] ? vchk.data() : nullptr;
    desc.iRintCount = counts[4];
    desc.printDesc = counts[4] ? rint.data() : nullptr;
    desc.iOptParams = counts[5];
    desc.pfldOptParams = counts[5] ? optp.data() : nullptr;
    desc.pOptData = counts[6] ? optd.data() : nullptr;

    const QByteArray source = (fromBackup ? backupPath : tablePath).toUtf8();
    status = fillFn(util_->Session, &desc, source.constData(), nullptr);
    if (status != 0) {
        LogTUtilError(lib, status, QStringLiteral("TUFillCRTblDesc failed on Table: ") + tablePath, caller);
        return 2;
    }
    const QByteArray fixBak = names.backupTable.toUtf8();
    const QByteArray keyViol = names.keyViolTable.toUtf8();
    const QByteArray problem = names.problemTable.toUtf8();
    // The problem and key-violation tables this rebuild writes (a table of those names kept
    // from before is set aside by the utility, or left untouched).
    auto stamp = [](const QString& path) {
        const QFileInfo fi(path);
        return fi.exists() ? fi.lastModified().toMSecsSinceEpoch() ^ fi.size() : -1;
    };
    const QStringList setAside{names.keyViolTable, names.problemTable};
    QList<qint64> before;
    for (const QString& p : setAside)
        before << stamp(p);
    const uint16_t code = rebuildFn(util_->Session, t.constData(), driver.constData(), fixBak.constData(),
                                    keyViol.constData(), problem.constData(), &desc);
    lastRebuildCode_ = code;
    utilityTables_.clear();
    for (int i = 0; i < setAside.size(); ++i)
        if (QFileInfo::exists(setAside[i]) && stamp(setAside[i]) != before[i])
            utilityTables_ << setAside[i];
    LogTUtilError(lib, code, QStringLiteral("TURebuildTable (TUtility DLL table rebuild) on Table: ") + tablePath, caller);
    result = code == 0 ? 0 : 1;
    return result;
}

} // namespace tableguard
