#include <basekeep/Compressor.h>
#include <basekeep/MaintLog.h>

#include <dbe/BlobReader.h>
#include <dbe/Dbe.h>
#include <orvo/common/ZCodec.h>
#include <orvo/platform/ErrorText.h>

#include <QFileInfo>
#include <QLocale>

#include <QElapsedTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <memory>

namespace basekeep {

QByteArray CompressBlob(const QByteArray& source) { return orvo::common::zCompress(source); }

const QString CompressPass::kReadOnlyText = QStringLiteral(
    "La table Data.DB ne peut pas être modifiée (fichier ou dossier en lecture seule) : rien n'a été compressé. "
    "Donnez le droit d'écriture sur le dossier DATA, puis relancez la compression.");

CompressPass::CompressPass(MaintLog& log, QString databaseName) : log_(log), db_(std::move(databaseName)) {}

void CompressPass::setKey(const QString& key)
{
    lastKey_ = key;
    if (hooks_.current)
        hooks_.current(key);
}

void CompressPass::line(const QString& text, bool toLog)
{
    if (hooks_.report)
        hooks_.report(text);
    if (toLog)
        log_.Write(text);
}

namespace {

// Rows stored by the pass are committed in groups: a group ends after kGroupRows rows or once
// kGroupMs of work went into it. A pass cut short (a crash, a killed program) loses at most
// the rows of its open group, which stay raw with their mark "0" for the next pass.
constexpr int kGroupRows = 32;
constexpr qint64 kGroupMs = 250;
// Rows compressed at once by the workers.
constexpr int kInFlight = 2;

class Groups {
public:
    // databaseName: a database object of the session, an alias or a folder.
    explicit Groups(const QString& databaseName)
    {
        db_ = dbe::session().FindDatabase(databaseName);
        if (!db_) {
            own_ = std::make_unique<dbe::Database>();
            own_->Params << QStringLiteral("PATH=") + dbe::session().resolveDatabase(databaseName);
            own_->Open();
            db_ = own_.get();
        }
        // rows stored inside a transaction the program already runs belong to it
        if (db_->InTransaction()) db_ = nullptr;
    }
    // Whether rows are committed in groups of the pass's own.
    bool grouping() const { return db_ != nullptr; }
    ~Groups()
    {
        // an error stops the pass: the rows already stored in the group are kept
        if (!open_) return;
        try {
            db_->Commit();
        } catch (...) {
            try { db_->Rollback(); } catch (...) {}
        }
    }
    // Before a row is stored.
    void beforeRow()
    {
        if (!db_ || open_) return;
        // a row keeps its acquisition, compressed: the raw blob's pages are left as they are
        db_->StartTransaction({QStringLiteral("data.db")}, dbe::Database::FreedPages::Left);
        open_ = true;
        rows_ = 0;
        clock_.start();
    }
    // After a row was stored: the group is committed when it is full.
    void afterRow()
    {
        if (!open_) return;
        if (++rows_ >= kGroupRows || clock_.elapsed() >= kGroupMs) finish();
    }
    void finish()
    {
        if (!open_) return;
        open_ = false;
        db_->Commit();
    }

private:
    std::unique_ptr<dbe::Database> own_;
    dbe::Database* db_ = nullptr;
    bool open_ = false;
    int rows_ = 0;
    QElapsedTimer clock_;
};

} // namespace

CompressPass::Outcome CompressPass::run()
{
    compressed_ = problems_ = marksSet_ = 0;
    freed_ = 0;
    dbe::Table data(db_, QStringLiteral("data.db"));
    data.Name = QStringLiteral("tData");
    data.Open();
    line(data.CanModify() ? lastKey_ + QStringLiteral("- Blob initial vide") : QStringLiteral("CanModify = False"), true);
    if (hooks_.pump)
        hooks_.pump();
    dbe::Field* zipped = data.FindField(QStringLiteral("zipped"));
    if (!zipped)
        return Outcome::NoZippedField;
    if (!data.CanModify()) {
        line(kReadOnlyText, true);
        return Outcome::ReadOnly;
    }
    dbe::Field* id = data.FieldByName(QStringLiteral("ID_Acq"));
    dbe::Field* nb = data.FieldByName(QStringLiteral("NbImages"));
    dbe::Field* dim = data.FieldByName(QStringLiteral("DimImage"));
    dbe::Field* blob = data.FieldByName(QStringLiteral("data"));
    const int count = data.RecordCount();
    if (hooks_.started)
        hooks_.started(count);

    // Workers read a row's raw blob on a connection of their own, straight into a buffer they
    // keep, and compress it while this thread stores the rows before it and walks on; kInFlight
    // rows at most are being compressed, and rows are still stored one by one in table order.
    struct Worker {
        std::unique_ptr<dbe::BlobReader> reader;
        QByteArray raw;   // the row read, its allocation kept from row to row
    };
    struct Compressed {
        bool empty = false;
        bool stream = false;   // already a stream of the codec: its mark was lost
        QByteArray target;
    };
    struct Pending {
        dbe::Bookmark row;
        QString key;
        std::future<Compressed> target;
    };
    std::array<Worker, kInFlight> workers;
    for (Worker& w : workers) w.reader = std::make_unique<dbe::BlobReader>(data.fileName(), blob->FieldName());
    std::deque<Pending> inFlight;   // destroyed first: its futures wait for their workers
    int nextWorker = 0;
    Groups groups(db_);

    auto store = [&](Pending& p) {
        const Compressed done = p.target.get();
        if (done.stream) {
            // Compressed already: only the mark is set back, the recording stays as it is.
            const dbe::Bookmark here = data.Eof() ? dbe::Bookmark{} : data.GetBookmark();
            groups.beforeRow();
            data.GotoBookmark(p.row);
            data.Edit();
            zipped->setAsString(QStringLiteral("1"));
            data.Post();
            data.FlushBuffers();
            ++marksSet_;
            groups.afterRow();
            if (here.isValid())
                data.GotoBookmark(here);
            return;
        }
        if (done.empty) {
            ++problems_;
            line(QStringLiteral("*") + p.key + QStringLiteral("- Blob initial vide"), true);
            return;
        }
        if (done.target.isEmpty()) {
            ++problems_;
            line(QStringLiteral("*") + p.key + QStringLiteral("- taille zip 0"), true);
            return;
        }
        const dbe::Bookmark here = data.Eof() ? dbe::Bookmark{} : data.GetBookmark();
        groups.beforeRow();
        data.GotoBookmark(p.row);
        data.Edit();
        blob->setBytes(done.target);
        zipped->setAsString(QStringLiteral("1"));
        data.Post();
        data.FlushBuffers();
        ++compressed_;
        groups.afterRow();
        if (here.isValid())
            data.GotoBookmark(here);
    };
    auto storeOldest = [&] {
        Pending p = std::move(inFlight.front());
        inFlight.pop_front();
        store(p);
    };

    int position = 0;
    for (data.First(); !data.Eof(); data.Next()) {
        if (hooks_.pump)
            hooks_.pump();
        setKey(id->AsString());
        const qint64 size = qint64(nb->AsInteger()) * dim->AsInteger();
        if (size > kZipThreshold && zipped->AsString() == QLatin1String("0")) {
            if (inFlight.size() >= size_t(kInFlight))
                storeOldest();
            Worker& w = workers[size_t(nextWorker)];
            nextWorker = (nextWorker + 1) % kInFlight;
            const dbe::Bookmark row = data.GetBookmark();
            const qint64 most = size + 2 * qint64(dim->AsInteger());   // the frames and two maximum images
            inFlight.push_back({row, id->AsString(), std::async(std::launch::async, [&w, row, size, most] {
                                    Compressed out;
                                    out.empty = !w.reader->read(row.rowId, w.raw);
                                    if (!out.empty && orvo::common::zIsStreamOf(w.raw, size, most))
                                        out.stream = true;
                                    else if (!out.empty)
                                        out.target = CompressBlob(w.raw);
                                    return out;
                                })});
        }
        if (hooks_.progress)
            hooks_.progress(++position);
    }
    while (!inFlight.empty())
        storeOldest();
    groups.finish();
    const QString file = data.fileName();
    data.Close();
    for (Worker& w : workers)
        w.reader.reset();
    line(QStringLiteral("%1 enregistrement(s) compressé(s)").arg(compressed_), true);
    if (marksSet_ > 0)
        line(QStringLiteral("%1 enregistrement(s) déjà compressé(s) : marque de compression rétablie").arg(marksSet_), true);
    giveBackFreePages(file);
    return Outcome::Done;
}

QString SizeText(qint64 bytes)
{
    const QLocale french(QLocale::French, QLocale::France);
    if (bytes >= 1000 * 1000)
        return french.toString(double(bytes) / (1000.0 * 1000.0), 'f', 1) + QStringLiteral(" Mo");
    if (bytes >= 1000)
        return french.toString(double(bytes) / 1000.0, 'f', 0) + QStringLiteral(" Ko");
    return QString::number(bytes) + QStringLiteral(" octets");
}

void CompressPass::giveBackFreePages(const QString& file)
{
    const qint64 free = dbe::FreeSpace(file);
    if (free <= 0)
        return;
    if (hooks_.compacting)
        hooks_.compacting();
    if (hooks_.pump)
        hooks_.pump();
    try {
        freed_ = dbe::Compact(file);
        line(QStringLiteral("Espace rendu au système : %1 (Data.DB : %2)").arg(SizeText(freed_), SizeText(QFileInfo(file).size())),
             true);
    } catch (const dbe::EngineError& e) {
        line(CompactFailureText(e, free, QFileInfo(file).size()), true);
    }
}

QString CompactFailureText(const dbe::EngineError& e, qint64 free, qint64 fileSize)
{
    const bool inUse = e.ErrorCode() == dbe::Err::FileLocked || e.ErrorCode() == dbe::Err::FileBusy;
    bool full = e.Message().contains(QLatin1String("disk is full")) || e.Message().contains(QLatin1String("No space left on device"));
    for (const dbe::ErrorEntry& x : e.Errors)
        full = full || (x.NativeError & 0xFF) == 13;   // SQLITE_FULL
    QString why;
    if (inUse) {
        why = QStringLiteral("la table est ouverte dans un autre programme ; fermez-le, puis relancez la compression");
    } else if (full) {
        // The compacted copy is written beside the table, and the pages it replaces are saved in
        // the journal first: about twice what the table keeps.
        const qint64 kept = std::max<qint64>(0, fileSize - free);
        why = QStringLiteral("le disque est plein. Il faut environ %1 de libre sur le disque pour cette opération : "
                             "libérez de la place, puis relancez la compression")
                  .arg(SizeText(2 * kept));
    } else {
        why = orvo::platform::ErrorText(e).replace(QLatin1Char('\n'), QStringLiteral(" - "));
        while (why.endsWith(QLatin1Char('.')))
            why.chop(1);
    }
    return QStringLiteral("L'espace libre de Data.DB (%1) n'a pas pu être rendu au système : %2").arg(SizeText(free), why);
}

int CompressPass::clean()
{
    dbe::Table mesure(db_, QStringLiteral("Mesure.DB"));
    mesure.Name = QStringLiteral("tMesure");
    dbe::Table data(db_, QStringLiteral("data.db"));
    data.Name = QStringLiteral("tData");
    mesure.Open();
    data.Open();
    int deleted = 0;
    mesure.First();
    while (!mesure.Eof()) {
        const QString key = mesure.FieldByName(QStringLiteral("PK_MES"))->AsString();
        setKey(key);
        const bool posture = mesure.FieldByName(QStringLiteral("TYPE"))->AsString() == QLatin1String("W");
        const QVariant fkDat = mesure.FieldByName(QStringLiteral("FK_DAT"))->Value();
        if (!posture && (fkDat.isNull() || !data.FindKey({fkDat}))) {
            mesure.Delete();
            ++deleted;
            log_.Write(QStringLiteral("Mesure supprimée : ") + key);
        } else {
            mesure.Next();
        }
        if (hooks_.pump)
            hooks_.pump();
    }
    data.Close();
    mesure.Close();
    return deleted;
}

} // namespace basekeep
