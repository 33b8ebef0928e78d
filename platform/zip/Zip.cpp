/*
 * Wraps libzip to write archives whole, list their entries and extract one entry under a byte cap,
 * raising every failure as a ZipError with a French reason. write reserves a hidden temporary name
 * beside the destination, records it in a locked note when a notes folder is given, builds the
 * archive there, then syncs and renames it over the destination; removeLeftovers later reads
 * unlocked notes to delete what a killed write left. list and extract open the archive through
 * openForReading with libzip's consistency check, and openFailure turns an open error into a
 * reason that names truncation or a duplicate entry.
 */
#include <orvo/platform/Zip.h>

#include <dbe/Backup.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <zip.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

namespace orvo::platform {

// The QString is kept as well, since what() holds only the std::string conversion.
ZipError::ZipError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}

namespace {

// A system error in the words of the other reasons (French); an unusual one by its number.
QString systemErrorText(int code)
{
    switch (code) {
    case ENOENT: return QStringLiteral("fichier introuvable");
    case EACCES:
    case EPERM: return QStringLiteral("accès refusé");
    case EISDIR: return QStringLiteral("un dossier porte ce nom : choisissez un autre nom de fichier");
    case ENOTDIR: return QStringLiteral("chemin invalide");
    case ENOSPC: return QStringLiteral("disque plein");
    case EDQUOT: return QStringLiteral("quota du disque atteint");
    case EROFS: return QStringLiteral("disque en lecture seule");
    case EIO: return QStringLiteral("erreur d'entrée/sortie");
    case ENOMEM: return QStringLiteral("mémoire insuffisante");
    case EMFILE:
    case ENFILE: return QStringLiteral("trop de fichiers ouverts");
    case ENAMETOOLONG: return QStringLiteral("nom trop long");
    case EEXIST: return QStringLiteral("le fichier existe déjà");
    case EXDEV: return QStringLiteral("autre disque");
    default: return QStringLiteral("erreur système %1").arg(code);
    }
}

// libzip's reason in French, as the archive's other reasons are shown to the user; with the
// system's reason after it when libzip gives one.
QString zipErrorText(const zip_error_t* e)
{
    static const char* const reasons[] = {
        "pas d'erreur",                                   // ZIP_ER_OK
        "archive en plusieurs volumes non prise en charge", // ZIP_ER_MULTIDISK
        "le fichier temporaire n'a pas pu être renommé",  // ZIP_ER_RENAME
        "l'archive n'a pas pu être fermée",               // ZIP_ER_CLOSE
        "erreur de positionnement",                       // ZIP_ER_SEEK
        "erreur de lecture",                              // ZIP_ER_READ
        "erreur d'écriture",                              // ZIP_ER_WRITE
        "erreur de CRC",                                  // ZIP_ER_CRC
        "l'archive a été fermée",                         // ZIP_ER_ZIPCLOSED
        "fichier introuvable",                            // ZIP_ER_NOENT
        "le fichier existe déjà",                         // ZIP_ER_EXISTS
        "le fichier n'a pas pu être ouvert",              // ZIP_ER_OPEN
        "le fichier temporaire n'a pas pu être créé",     // ZIP_ER_TMPOPEN
        "erreur de décompression",                        // ZIP_ER_ZLIB
        "mémoire insuffisante",                           // ZIP_ER_MEMORY
        "l'entrée a été modifiée",                        // ZIP_ER_CHANGED
        "méthode de compression non prise en charge",     // ZIP_ER_COMPNOTSUPP
        "fin de fichier prématurée",                      // ZIP_ER_EOF
        "argument invalide",                              // ZIP_ER_INVAL
        "ce n'est pas une archive zip",                   // ZIP_ER_NOZIP
        "erreur interne",                                 // ZIP_ER_INTERNAL
        "archive zip incohérente",                        // ZIP_ER_INCONS
        "le fichier n'a pas pu être supprimé",            // ZIP_ER_REMOVE
        "l'entrée a été supprimée",                       // ZIP_ER_DELETED
        "méthode de chiffrement non prise en charge",     // ZIP_ER_ENCRNOTSUPP
        "archive en lecture seule",                       // ZIP_ER_RDONLY
        "archive protégée par un mot de passe",           // ZIP_ER_NOPASSWD
        "mot de passe incorrect",                         // ZIP_ER_WRONGPASSWD
        "opération non prise en charge",                  // ZIP_ER_OPNOTSUPP
        "ressource encore utilisée",                      // ZIP_ER_INUSE
        "erreur de position",                             // ZIP_ER_TELL
        "données compressées invalides",                  // ZIP_ER_COMPRESSED_DATA
        "opération annulée",                              // ZIP_ER_CANCELLED
    };
    // The table is indexed by libzip's error code, so its order must follow the ZIP_ER_ values; a
    // negative code or one past the table is shown by its number.
    const int code = zip_error_code_zip(e);
    QString why = code >= 0 && code < int(std::size(reasons)) ? QString::fromUtf8(reasons[code])
                                                              : QStringLiteral("erreur d'archive %1").arg(code);
    const int sys = zip_error_code_system(e);
    // The system reason is added only when libzip tags the error as a system one, since otherwise
    // the second code is not an errno.
    if (zip_error_system_type(e) == ZIP_ET_SYS && sys != 0)
        why += QStringLiteral(" (") + systemErrorText(sys) + QLatin1Char(')');
    return why;
}

QString archiveError(zip_t* za)
{
    return zipErrorText(zip_get_error(za));
}

struct ArchiveCloser {
    void operator()(zip_t* za) const
    {
        // Discards rather than closes, so an archive abandoned on an exception is never written
        // out.
        if (za)
            zip_discard(za);
    }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// Why an archive that libzip refuses to open is refused, in the words of what is wrong with it.
QString openFailure(const QString& archive, int err)
{
    const QByteArray path = QFile::encodeName(archive);
    if (err == ZIP_ER_NOZIP) {
        // a zip's first entry is there but not its directory at the end: the file was cut short
        QFile f(archive);
        // Only a file that starts like a zip is called damaged; anything else keeps libzip's "not
        // a zip archive" reason.
        if (f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("PK\x03\x04", 4))
            return QStringLiteral("l'archive est incomplète ou endommagée");
    }
    if (err == ZIP_ER_INCONS)
        return QStringLiteral("l'archive est incomplète ou endommagée");
    if (err == ZIP_ER_EXISTS) {
        // two entries of one name: read without the consistency check, which names it
        int again = 0;
        // Opened again without ZIP_CHECKCONS, the check that rejected the duplicate; the scan
        // stops at the first name seen twice.
        if (zip_t* za = zip_open(path.constData(), ZIP_RDONLY, &again)) {
            QString twin;
            QSet<QString> seen;
            const zip_int64_t n = zip_get_num_entries(za, 0);
            for (zip_int64_t i = 0; i < n && twin.isNull(); ++i)
                if (const char* name = zip_get_name(za, zip_uint64_t(i), ZIP_FL_ENC_GUESS)) {
                    const QString entry = QString::fromUtf8(name);
                    if (seen.contains(entry))
                        twin = entry;
                    seen.insert(entry);
                }
            zip_discard(za);
            if (!twin.isNull())
                return QStringLiteral("entrée en double : %1").arg(twin);
        }
        // When the second open fails or finds no repeated name, the reason stays generic.
        return QStringLiteral("entrée en double");
    }
    zip_error_t e;
    // Any other code is wrapped in a zip_error_t so zipErrorText can word it, then released.
    zip_error_init_with_code(&e, err);
    const QString why = zipErrorText(&e);
    zip_error_fini(&e);
    return why;
}

Archive openForReading(const QString& archive)
{
    int err = 0;
    // ZIP_CHECKCONS makes libzip reject an inconsistent archive here, before any entry is read.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za)
        throw ZipError(QStringLiteral("%1 : %2").arg(archive, openFailure(archive, err)));
    return Archive(za);
}

// State shared with onProgress: the total bytes of the input files and how many have already gone
// to processed.
struct WriteProgress {
    const ZipProgress* progress;
    int64_t total;
    int64_t reported = 0;
};

void onProgress(zip_t*, double fraction, void* ud)
{
    auto* w = static_cast<WriteProgress*>(ud);
    // Reports only the growth since the last call; e.g. total 1000, last report 100 and fraction
    // 0.25 give now 250 and processed(150).
    const int64_t now = int64_t(fraction * double(w->total));
    if (now > w->reported && w->progress->processed) {
        w->progress->processed(now - w->reported);
        w->reported = now;
    }
}

// The note of one write in a notes folder: made and locked before the temporary file exists,
// naming it once it does, removed when the write ends either way. A process that dies lets go
// of its lock: its note then tells removeLeftovers what to remove.
class WriteNote {
public:
    explicit WriteNote(const QString& folder)
    {
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("write-XXXXXX")));
        // O_CLOEXEC keeps the descriptor, and with it the lock, out of child processes, so a child
        // still running cannot make a dead write's note look held.
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return;
        // A note that cannot be locked is removed and the write goes on without one; every failure
        // leaves fd_ at -1, which makes name and the destructor do nothing.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            ::unlink(name.constData());
            return;
        }
        fd_ = fd;
        path_ = name;
    }
    ~WriteNote()
    {
        // The note is unlinked while still locked, so removeLeftovers never finds it unlocked
        // while its write lives.
        if (fd_ < 0)
            return;
        ::unlink(path_.constData());
        ::close(fd_);
    }
    WriteNote(const WriteNote&) = delete;
    WriteNote& operator=(const WriteNote&) = delete;
    // Names the temporary file (flushed, so that it survives the process).
    void name(const QByteArray& tmp)
    {
        if (fd_ < 0)
            return;
        // One path per line, as removeLeftovers splits the note on newlines.
        const QByteArray line = tmp + '\n';
        if (::write(fd_, line.constData(), size_t(line.size())) == line.size())
            ::fsync(fd_);
    }

private:
    int fd_ = -1;
    QByteArray path_;
};

// Whether name is one of the temporary names a write beside archive gives: the write's own
// (".<archive>.XXXXXX") or libzip's beside it (that name + ".XXXXXX").
bool isTemporaryName(const QString& name)
{
    // E.g. ".report.zip.a1B2c3" splits into "", "report", "zip", "a1B2c3": it starts with a dot,
    // has four parts and its last is six long; a libzip companion adds one more six-character
    // part.
    const QStringList parts = name.split(QLatin1Char('.'));
    // "", archive name parts..., XXXXXX [, YYYYYY]
    return name.startsWith(QLatin1Char('.')) && parts.size() >= 3 && parts.last().size() == 6;
}

} // namespace

int OrvoZip::removeLeftovers(const QString& notes)
{
    if (notes.isEmpty())
        return 0;
    int removed = 0;
    const QDir dir(notes);
    for (const QString& n : dir.entryList({QStringLiteral("write-??????")}, QDir::Files | QDir::Hidden)) {
        const QByteArray notePath = QFile::encodeName(dir.filePath(n));
        // O_NOFOLLOW refuses a note that is a symbolic link.
        const int fd = ::open(notePath.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // a write still running holds its note
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QByteArray content;
        char buffer[4096];
        ssize_t got;
        // Reading stops after the read that brings the content to 65536 bytes or more, bounding
        // what an oversized note can hold in memory.
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && content.size() < 65536)
            content.append(buffer, got);
        bool cleared = true;
        for (const QByteArray& line : content.split('\n')) {
            if (line.isEmpty())
                continue;
            const QFileInfo tmp(QFile::decodeName(line));
            const QString base = tmp.fileName();
            // Only an absolute path with a temporary-file name is acted on, so a note naming
            // anything else removes nothing.
            if (!tmp.isAbsolute() || !isTemporaryName(base))
                continue;
            const QDir folder = tmp.absoluteDir();
            if (!folder.exists())
                continue;   // a folder out of reach (an unplugged disk): nothing there to remove
            for (const QString& e : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                // Matches the noted file itself or that name plus a dot and six characters; e.g.
                // ".r.zip.a1B2c3" also matches ".r.zip.a1B2c3.Xy12zz".
                if (e != base && !(e.size() == base.size() + 7 && e.startsWith(base + QLatin1Char('.'))))
                    continue;
                const QString path = folder.filePath(e);
                struct stat st {};
                // lstat rather than stat, so a link or folder with a matching name is left alone.
                if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
                    continue;
                if (::unlink(QFile::encodeName(path).constData()) == 0)
                    ++removed;
                else
                    cleared = false;
            }
        }
        // a note whose files could not all be removed stays for the next time
        if (cleared)
            ::unlink(notePath.constData());
        ::close(fd);
    }
    return removed;
}

int OrvoZip::write(const QString& destination, const QStringList& files, const ZipProgress& progress, const QString& notes)
{
    const QFileInfo dest(destination);
    const QString dir = dest.absolutePath();
    // The destination's folder must exist; the destination itself may or may not.
    if (!QFileInfo(dir).isDir())
        throw ZipError(QStringLiteral("%1 : dossier introuvable").arg(destination));
    int64_t total = 0;
    // Every input is checked before anything is created, and their sizes are summed for progress.
    for (const QString& f : files) {
        const QFileInfo fi(f);
        if (!fi.isFile())
            throw ZipError(QStringLiteral("%1 : fichier introuvable").arg(f));
        total += fi.size();
    }
    // a name of our own beside the destination, reserved before libzip writes it, and noted
    // until the write ends
    WriteNote note(notes);
    QByteArray tmpl = QFile::encodeName(dir + QStringLiteral("/.") + dest.fileName() + QStringLiteral(".XXXXXX"));
    // mkstemp creates the file exclusively, which reserves the name; it is closed at once because
    // libzip reopens it by path.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw ZipError(QStringLiteral("%1 : %2").arg(destination, systemErrorText(errno)));
    ::close(fd);
    // The note gets the absolute path, as removeLeftovers ignores relative ones, and gets it
    // before libzip creates any companion file.
    note.name(QFile::encodeName(QFileInfo(QFile::decodeName(tmpl)).absoluteFilePath()));
    const QString tmp = QFile::decodeName(tmpl);
    // Each failure after this removes the temporary file before building the error.
    auto fail = [&](const QString& why) -> ZipError {
        QFile::remove(tmp);
        return ZipError(QStringLiteral("%1 : %2").arg(destination, why));
    };

    int err = 0;
    // ZIP_TRUNCATE lets libzip take the empty reserved file as a new archive.
    zip_t* za = zip_open(tmpl.constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        const QString why = zipErrorText(&e);
        zip_error_fini(&e);
        throw fail(why);
    }
    // From here an exception discards the archive through the guard, leaving the destination
    // untouched.
    Archive guard(za);
    int added = 0;
    for (const QString& f : files) {
        zip_source_t* src = zip_source_file(za, QFile::encodeName(f).constData(), 0, -1);
        if (!src)
            throw fail(archiveError(za));
        // Only the file name is stored, so inputs of one name from different folders collide and
        // zip_file_add fails.
        const QByteArray name = QFileInfo(f).fileName().toUtf8();
        const zip_int64_t idx = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            // A source that zip_file_add refused still belongs to the caller; once added, the
            // archive owns it.
            zip_source_free(src);
            throw fail(archiveError(za));
        }
        if (zip_set_file_compression(za, zip_uint64_t(idx), ZIP_CM_DEFLATE, 9) != 0)
            throw fail(archiveError(za));
        ++added;
    }
    if (progress.started)
        progress.started(total);
    WriteProgress wp{&progress, total};
    // Progress is reported in steps of 1% during zip_close, where libzip reads and compresses the
    // files.
    zip_register_progress_callback_with_state(za, 0.01, onProgress, nullptr, &wp);
    if (zip_close(za) != 0)
        throw fail(archiveError(za));
    // A successful zip_close has freed the handle, so the guard must not discard it; a failed one
    // leaves it for the guard.
    guard.release();
    // Tops the reported sum up to total when callbacks stopped short, so after success processed
    // always adds up to started's total.
    if (wp.reported < total && progress.processed)
        progress.processed(total - wp.reported);
    // as a plain new file would be
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmpl.constData(), 0666 & ~mask);
    // Synced before the rename, and a failed sync abandons the write, so the destination is
    // replaced only by a flushed file.
    if (!dbe::SyncPath(tmp))
        throw fail(QStringLiteral("écriture interrompue"));
    // rename within one folder replaces the destination in a single step; the note goes when note
    // leaves scope.
    if (::rename(tmpl.constData(), QFile::encodeName(dest.absoluteFilePath()).constData()) != 0)
        throw fail(systemErrorText(errno));
    return added;
}

QList<OrvoZip::Entry> OrvoZip::list(const QString& archive)
{
    Archive za = openForReading(archive);
    const zip_int64_t n = zip_get_num_entries(za.get(), 0);
    QList<Entry> out;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0)
            throw ZipError(QStringLiteral("%1 : %2").arg(archive, archiveError(za.get())));
        Entry e;
        e.name = QString::fromUtf8(st.name ? st.name : "");
        // A size the archive does not declare becomes -1, an undeclared CRC 0.
        e.size = (st.valid & ZIP_STAT_SIZE) ? int64_t(st.size) : -1;
        e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? int64_t(st.comp_size) : -1;
        e.crc = (st.valid & ZIP_STAT_CRC) ? st.crc : 0;
        e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes) != 0)
            throw ZipError(QStringLiteral("%1 : %2").arg(archive, archiveError(za.get())));
        if (e.name.endsWith(QLatin1Char('/')))
            e.kind = Kind::Folder;
        else if (opsys == ZIP_OPSYS_UNIX) {
            // Unix writers keep the file mode in the upper 16 bits of the external attributes.
            const mode_t mode = mode_t(attributes >> 16);
            if (S_ISLNK(mode))
                e.kind = Kind::Link;
            else if (S_ISDIR(mode))
                e.kind = Kind::Folder;
            // permissions alone (no file type, as some writers store a file's) say a file
            else if ((mode & S_IFMT) != 0 && !S_ISREG(mode))
                e.kind = Kind::Other;
        }
        // Kind stays File unless the name or a Unix mode says otherwise; attributes from other
        // systems are not looked at.
        out << e;
    }
    return out;
}

void OrvoZip::extract(const QString& archive, int index, const QString& destination, int64_t cap, const ZipProgress& progress)
{
    Archive za = openForReading(archive);
    zip_stat_t st;
    zip_stat_init(&st);
    // A negative index is rejected before the cast, where it would turn into a huge unsigned one.
    if (index < 0 || zip_stat_index(za.get(), zip_uint64_t(index), 0, &st) != 0)
        throw ZipError(QStringLiteral("%1 : entrée %2 introuvable").arg(archive).arg(index));
    const QString name = QString::fromUtf8(st.name ? st.name : "");
    auto failWith = [&](const QString& why) -> ZipError { return ZipError(QStringLiteral("%1 (%2) : %3").arg(archive, name, why)); };
    // Both must be declared: the loop checks the size and libzip checks the CRC.
    if (!(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_CRC))
        throw failWith(QStringLiteral("taille ou CRC inconnus"));
    // The declared size is held against cap before any output file is created.
    if (int64_t(st.size) > cap)
        throw failWith(QStringLiteral("trop grand"));

    QFile out(destination);
    // NewOnly fails on an existing file or link, so nothing is written through it.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw failWith(out.errorString());
    // Every failure from here closes and deletes the partial output.
    auto removeAndFail = [&](const QString& why) -> ZipError {
        out.close();
        out.remove();
        return failWith(why);
    };
    zip_file_t* zf = zip_fopen_index(za.get(), zip_uint64_t(index), 0);
    if (!zf)
        throw removeAndFail(archiveError(za.get()));
    if (progress.started)
        progress.started(int64_t(st.size));
    // zip_fclose runs on every exit from here, thrown or not.
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zf, zip_fclose);
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    int64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()));
        if (n < 0)   // libzip checks the CRC once the entry is read to its end
            throw removeAndFail(zipErrorText(zip_file_get_error(zf)));
        if (n == 0)
            break;
        written += n;
        // Checked per chunk, so an entry that inflates past its declared size stops within one 64
        // KiB buffer of the limit.
        if (written > cap || written > int64_t(st.size))
            throw removeAndFail(QStringLiteral("plus long que déclaré"));
        if (out.write(buffer.constData(), n) != n)
            throw removeAndFail(out.errorString());
        if (progress.processed)
            progress.processed(n);
    }
    // An entry that ends early is an error too, and its partial file is removed.
    if (written != int64_t(st.size))
        throw removeAndFail(QStringLiteral("plus court que déclaré"));
    if (!out.flush())
        throw removeAndFail(out.errorString());
    out.close();
}

} // namespace orvo::platform
