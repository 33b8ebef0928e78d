// Access files through libmdb (mdbtools).
#include <orvo/platform/AccessSource.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <mdbtools.h>

#include <cstring>
#include <vector>

namespace orvo::platform {

namespace {

// What a Jet or ACE file starts with: a page of 2048 (Jet 3) or 4096 bytes whose bytes 4..
// name the format. Checked before libmdb reads anything, so that a file that is not one is
// refused here.
void checkHeader(const QString& path)
{
    // Each failure is thrown as an AccessError naming the path, so the constructor below never
    // passes a file that fails these tests to libmdb.
    QFile f(path);
    if (!f.exists())
        throw AccessError(QStringLiteral("Fichier introuvable : %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw AccessError(QStringLiteral("Lecture impossible : %1 (%2)").arg(path, f.errorString()));
    // Only the first 0x20 bytes are read; a shorter file yields a shorter array, and fewer than
    // 0x14 bytes fails the format test below.
    const QByteArray head = f.read(0x20);
    const qint64 size = f.size();
    const bool jet = head.size() >= 0x14 && head.mid(0, 4) == QByteArray("\x00\x01\x00\x00", 4)
                     && (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
    if (!jet)
        throw AccessError(QStringLiteral("Pas une base Access : %1").arg(path));
    // A zero byte at offset 0x14 selects 2048-byte pages and any other value selects 4096; if
    // exactly 0x14 bytes were read, that byte is absent and 4096 is used.
    const qint64 page = head.size() > 0x14 && head.at(0x14) == 0 ? 2048 : 4096;
    // The file must hold at least two whole pages: with 4096-byte pages a 10000-byte file is
    // refused, since 10000 % 4096 is 1808.
    if (size < 2 * page || size % page != 0)
        throw AccessError(QStringLiteral("Base Access tronquée : %1").arg(path));
}

// Maps a libmdb column type to the kind that rows() uses to convert the bound text; every type not
// listed here reads as Text.
AccessColumn::Kind kindOf(int type)
{
    switch (type) {
    case MDB_BOOL: return AccessColumn::Kind::Boolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT: return AccessColumn::Kind::Integer;
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC: return AccessColumn::Kind::Float;
    case MDB_DATETIME: return AccessColumn::Kind::DateTime;
    case MDB_OLE: return AccessColumn::Kind::Binary;
    default: return AccessColumn::Kind::Text;
    }
}

class MdbReader : public AccessSource {
public:
    explicit MdbReader(const QString& path) : path_(path)
    {
        // The header check runs first, so a bad file raises a readable error before mdb_open is
        // tried.
        checkHeader(path);
        const QByteArray p = QFile::encodeName(path);
        mdb_ = mdb_open(p.constData(), MDB_NOFLAGS);
        if (!mdb_)
            throw AccessError(QStringLiteral("Ouverture impossible : %1").arg(path));
        // Dates come back as text in this layout, which rows() parses with Qt::ISODate.
        mdb_set_date_fmt(mdb_, "%Y-%m-%dT%H:%M:%S");
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) {
            // Closed here because a constructor that throws never reaches the destructor.
            mdb_close(mdb_);
            mdb_ = nullptr;
            throw AccessError(QStringLiteral("Catalogue illisible : %1").arg(path));
        }
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            // Only user tables are kept, in catalog order; columns(), rowCount() and rows() accept
            // no other name.
            if (entry->object_type == MDB_TABLE && !mdb_is_system_table(entry))
                tables_ << QString::fromUtf8(entry->object_name);
        }
    }
    ~MdbReader() override
    {
        if (mdb_)
            mdb_close(mdb_);
    }

    QStringList tables() const override { return tables_; }

    // Column names and kinds in table order, read from a fresh table definition that is freed when
    // t goes out of scope.
    QList<AccessColumn> columns(const QString& table) const override
    {
        Table t(*this, table);
        QList<AccessColumn> out;
        for (unsigned c = 0; c < t.def->num_cols; ++c) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, c));
            out << AccessColumn{QString::fromUtf8(col->name), kindOf(col->col_type)};
        }
        return out;
    }

    int rowCount(const QString& table) const override
    {
        Table t(*this, table);
        // The count stored in the table definition; no rows are read.
        return int(t.def->num_rows);
    }

    QList<AccessRow> rows(const QString& table) const override
    {
        Table t(*this, table);
        const unsigned n = t.def->num_cols;
        // Each column gets its own buffer, one byte longer than the bind size set on the handle.
        const size_t size = 16384;
        mdb_set_bind_size(mdb_, size);
        std::vector<std::vector<char>> buffers(n, std::vector<char>(size + 1, 0));
        std::vector<int> lengths(n, 0);
        QList<AccessColumn> cols;
        for (unsigned c = 0; c < n; ++c) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(t.def->columns, c));
            cols << AccessColumn{QString::fromUtf8(col->name), kindOf(col->col_type)};
            // libmdb numbers bound columns from 1.
            mdb_bind_column(t.def, int(c + 1), buffers[c].data(), &lengths[c]);
        }
        QList<AccessRow> out;
        mdb_rewind_table(t.def);
        while (mdb_fetch_row(t.def)) {
            AccessRow row;
            for (unsigned c = 0; c < n; ++c) {
                const int len = lengths[c];
                QVariant v;
                if (len > 0) {
                    // Lengths are clamped to the bind size before conversion; a zero length leaves
                    // v as a null QVariant, so an empty text also reads as null.
                    const QString text = QString::fromUtf8(buffers[c].data(), std::min<int>(len, int(size)));
                    switch (cols[c].kind) {
                    case AccessColumn::Kind::Integer: v = text.toLongLong(); break;
                    case AccessColumn::Kind::Float: v = text.toDouble(); break;
                    // Any text other than "0" reads as true.
                    case AccessColumn::Kind::Boolean: v = text != QLatin1String("0"); break;
                    case AccessColumn::Kind::DateTime: v = QDateTime::fromString(text, Qt::ISODate); break;
                    case AccessColumn::Kind::Binary: v = QByteArray(buffers[c].data(), std::min<int>(len, int(size))); break;
                    case AccessColumn::Kind::Text: v = text; break;
                    }
                }
                row << qMakePair(cols[c].name, v);
                // Cleared after each row, so the next row's length and leading byte are only what
                // the next fetch writes.
                lengths[c] = 0;
                std::memset(buffers[c].data(), 0, 1);
            }
            out << row;
        }
        return out;
    }

private:
    struct Table {
        Table(const MdbReader& r, const QString& name)
        {
            QString found;
            // Names match without regard to case; if several match, the last one in the list wins.
            for (const QString& t : r.tables_)
                if (t.compare(name, Qt::CaseInsensitive) == 0)
                    found = t;
            if (found.isEmpty())
                throw AccessError(QStringLiteral("Table inconnue : %1").arg(name));
            QByteArray n = found.toUtf8();
            def = mdb_read_table_by_name(r.mdb_, n.data(), MDB_TABLE);
            if (!def)
                throw AccessError(QStringLiteral("Table illisible : %1").arg(name));
            // Column definitions are loaded here, so callers can read def->columns straight away.
            mdb_read_columns(def);
        }
        ~Table() { mdb_free_tabledef(def); }
        MdbTableDef* def = nullptr;
    };

    QString path_;
    MdbHandle* mdb_ = nullptr;
    QStringList tables_;
};

} // namespace

// Construction errors reach the caller as AccessError exceptions; on success the caller owns the
// reader.
std::unique_ptr<AccessSource> openMdb(const QString& path)
{
    return std::make_unique<MdbReader>(path);
}

} // namespace orvo::platform
