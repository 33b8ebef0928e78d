#include <basekeep/Compressor.h>
#include <basekeep/MaintLog.h>

#include <dbe/Dbe.h>
#include <orvo/common/ZCodec.h>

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
    int position = 0;
    for (data.First(); !data.Eof(); data.Next()) {
        if (hooks_.pump)
            hooks_.pump();
        setKey(id->AsString());
        const qint64 size = qint64(nb->AsInteger()) * dim->AsInteger();
        if (size > kZipThreshold && zipped->AsString() == QLatin1String("0")) {
            const QByteArray source = blob->AsBytes();
            QString problem;
            if (source.isEmpty()) {
                problem = QStringLiteral("- Blob initial vide");
            } else {
                const QByteArray target = CompressBlob(source);
                if (target.isEmpty()) {
                    problem = QStringLiteral("- taille zip 0");
                } else {
                    data.Edit();
                    blob->setBytes(target);
                    zipped->setAsString(QStringLiteral("1"));
                    data.Post();
                    data.FlushBuffers();
                    ++compressed_;
                }
            }
            if (!problem.isEmpty()) {
                ++problems_;
                line(QStringLiteral("*") + id->AsString() + problem, true);
            }
        }
        if (hooks_.progress)
            hooks_.progress(++position);
    }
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
