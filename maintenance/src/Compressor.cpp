#include <basekeep/Compressor.h>
#include <basekeep/MaintLog.h>

#include <dbe/Dbe.h>
#include <orvo/common/ZCodec.h>

#include <QElapsedTimer>

#include <future>
#include <memory>
#include <optional>

namespace basekeep {

QByteArray CompressBlob(const QByteArray& source) { return orvo::common::zCompress(source); }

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
        db_->StartTransaction({QStringLiteral("data.db")});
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
    compressed_ = problems_ = 0;
    dbe::Table data(db_, QStringLiteral("data.db"));
    data.Name = QStringLiteral("tData");
    data.Open();
    line(data.CanModify() ? lastKey_ + QStringLiteral("- Blob initial vide") : QStringLiteral("CanModify = False"), true);
    if (hooks_.pump)
        hooks_.pump();
    dbe::Field* zipped = data.FindField(QStringLiteral("zipped"));
    if (!zipped)
        return Outcome::NoZippedField;
    dbe::Field* id = data.FieldByName(QStringLiteral("ID_Acq"));
    dbe::Field* nb = data.FieldByName(QStringLiteral("NbImages"));
    dbe::Field* dim = data.FieldByName(QStringLiteral("DimImage"));
    dbe::Field* blob = data.FieldByName(QStringLiteral("data"));
    const int count = data.RecordCount();
    if (hooks_.started)
        hooks_.started(count);

    // A worker compresses a row's blob while this thread stores the row before it and reads
    // the next one; rows are still stored one by one in table order.
    struct Pending {
        dbe::Bookmark row;
        QString key;
        std::future<QByteArray> target;
    };
    std::optional<Pending> pending;
    Groups groups(db_);
    auto store = [&](Pending& p) {
        const QByteArray target = p.target.get();
        if (target.isEmpty()) {
            ++problems_;
            line(QStringLiteral("*") + p.key + QStringLiteral("- taille zip 0"), true);
            return;
        }
        const dbe::Bookmark here = data.Eof() ? dbe::Bookmark{} : data.GetBookmark();
        groups.beforeRow();
        data.GotoBookmark(p.row);
        data.Edit();
        blob->setBytes(target);
        zipped->setAsString(QStringLiteral("1"));
        data.Post();
        data.FlushBuffers();
        ++compressed_;
        groups.afterRow();
        if (here.isValid())
            data.GotoBookmark(here);
    };
    auto storePending = [&] {
        if (!pending)
            return;
        Pending p = std::move(*pending);
        pending.reset();
        store(p);
    };

    int position = 0;
    for (data.First(); !data.Eof(); data.Next()) {
        if (hooks_.pump)
            hooks_.pump();
        setKey(id->AsString());
        const qint64 size = qint64(nb->AsInteger()) * dim->AsInteger();
        if (size > kZipThreshold && zipped->AsString() == QLatin1String("0")) {
            QByteArray source = blob->AsBytes();
            if (source.isEmpty()) {
                storePending();
                ++problems_;
                line(QStringLiteral("*") + id->AsString() + QStringLiteral("- Blob initial vide"), true);
            } else {
                Pending next{data.GetBookmark(), id->AsString(),
                             std::async(std::launch::async, [src = std::move(source)] { return CompressBlob(src); })};
                storePending();
                pending = std::move(next);
            }
        }
        if (hooks_.progress)
            hooks_.progress(++position);
    }
    storePending();
    groups.finish();
    data.Close();
    return Outcome::Done;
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
