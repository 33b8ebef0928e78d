// Storage of an acquisition as one row of Data.DB: the frames blob raw, or as a zlib stream
// (ZIPPED 1) when the frames reach the size threshold.
#include "acq/Acqui.h"

#include "acq/BlobCodec.h"
#include "hw/Plate.h"

#include <dbe/Errors.h>
#include <dbe/Session.h>
#include <dbe/Table.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/ZCodec.h>

#include <stdexcept>

namespace orvobox {

namespace {

dbe::Field* field(dbe::Table& t, const char* name)
{
    return t.FieldByName(QString::fromLatin1(name));
}

// Positions the table on the row of id through its ID_Acq order, or by a search otherwise.
bool findRow(dbe::Table& t, int32_t id)
{
    const QStringList order = t.IndexFieldList();
    if (order.size() == 1 && order.first().compare(QLatin1String("ID_Acq"), Qt::CaseInsensitive) == 0)
        return t.FindKey({id});
    return t.Locate(QStringLiteral("ID_Acq"), id);
}

bool anyTransaction()
{
    for (const dbe::Database* db : dbe::session().Databases())
        if (db->InTransaction()) return true;
    return false;
}

const char* const kMarkFields[8] = {"I1", "I2", "I3", "I4", "I5", "I6", "I7", "I8"};

int32_t markOf(dbe::Field* f)
{
    return f->IsNull() ? -1 : f->AsInteger();
}

} // namespace

int64_t TAcqui::ExpectedBlobSize(int Kind, int NbImages, int DimImage)
{
    if (NbImages <= 0 || DimImage <= 0) return 0;
    return static_cast<int64_t>(ImageCountFor(Kind, NbImages)) * DimImage;
}

int TAcqui::CompressData(QByteArray& Dest) const
{
    Dest = blob::compress(Frames);
    return static_cast<int>(Dest.size());
}

int TAcqui::DecompressData()
{
    int64_t cap = ExpectedBlobSize(TypeAcq, NbImages, DimImage);
    if (cap <= 0) cap = blob::kMaxInflated;
    QByteArray out;
    if (blob::inflateCapped(Frames, out, static_cast<size_t>(cap)) ==
        blob::InflateResult::Corrupt)
        throw std::runtime_error("TAcqui.DecompressData : damaged zlib stream");
    if (!out.isEmpty()) Frames = std::move(out);
    return static_cast<int>(Frames.size());
}

int32_t TAcqui::InsertRecord(dbe::Table& T)
{
    T.Append();
    try {
        field(T, "TypeAcq")->setAsInteger(TypeAcq);
        field(T, "NbImages")->setAsInteger(NbImages);
        field(T, "DimImage")->setAsInteger(m_plate->SensorCount);
        field(T, "Poids")->setAsFloat(Poids);
        field(T, "ID_Pla")->setAsInteger(m_plate->PlateType);
        if (static_cast<int64_t>(NbImages) * m_plate->SensorCount < kZipThreshold) {
            field(T, "Data")->setBytes(Frames);
            field(T, "ZIPPED")->setAsString(QStringLiteral("0"));
        } else {
            QByteArray z;
            CompressData(z);
            field(T, "Data")->setBytes(z);
            field(T, "ZIPPED")->setAsString(QStringLiteral("1"));
        }
        field(T, "Frequence")->setAsInteger(static_cast<int>(orvo::common::Round(Frequence)));
        field(T, "VP")->setAsInteger(VP);
        for (int k = 0; k < 8; ++k) field(T, kMarkFields[k])->setAsInteger(-1);
        T.Post();
    } catch (...) {
        // Leave the table browsing, not half-way through an insertion.
        T.Cancel();
        throw;
    }
    T.FlushBuffers();
    ID_Acq = field(T, "ID_Acq")->AsInteger();
    T.FlushBuffers();
    return ID_Acq;
}

int TAcqui::UpdateRecord(dbe::Table& T)
{
    if (!findRow(T, ID_Acq)) return -1;
    T.Edit();
    try {
        field(T, "TypeAcq")->setAsInteger(TypeAcq);
        field(T, "NbImages")->setAsInteger(NbImages);
        field(T, "DimImage")->setAsInteger(m_plate->SensorCount);
        field(T, "Poids")->setAsFloat(Poids);
        field(T, "ID_Pla")->setAsInteger(m_plate->PlateType);
        // A row keeps the form it was stored in.
        if (field(T, "ZIPPED")->AsString() == QLatin1String("1")) {
            QByteArray z;
            CompressData(z);
            field(T, "Data")->setBytes(z);
        } else {
            field(T, "Data")->setBytes(Frames);
        }
        field(T, "Frequence")->setAsInteger(static_cast<int>(orvo::common::Round(Frequence)));
        T.Post();
    } catch (...) {
        T.Cancel();
        throw;
    }
    T.FlushBuffers();
    return 1;
}

void TAcqui::SaveTimeMarks(dbe::Table& T)
{
    if (!findRow(T, ID_Acq)) return;
    T.Edit();
    try {
        for (int k = 0; k < 8; ++k)
            field(T, kMarkFields[k])->setAsInteger(I[k]);
        T.Post();
    } catch (...) {
        T.Cancel();
        throw;
    }
    T.FlushBuffers();
}

bool IsDamage(const dbe::EngineError& e)
{
    return e.ErrorCode() == dbe::Err::FileCorrupt || e.ErrorCode() == dbe::Err::HeaderCorrupt;
}

bool FindStoredRow(dbe::Table& AcqTable, int32_t ID)
{
    // A full re-read costs as much as the table is long (a large practice holds 100,000 rows),
    // which every row answer and every load would pay otherwise.
    if (anyTransaction()) AcqTable.Refresh();
    return findRow(AcqTable, ID);
}

int TAcqui::LoadFromTable(int32_t ID, dbe::Table& AcqTable, dbe::Table& PlateTable)
{
    if (!FindStoredRow(AcqTable, ID)) return lrNoRow;

    // The stored acquisition is read into a new object; this one is replaced only when the
    // whole load succeeds.
    TAcqui fresh;
    auto fail = [this](int code) {
        Loaded = false;
        ID_Acq = -1;
        return code;
    };

    // Field reads of the row header are not caught: their errors reach the caller.
    fresh.ID_Acq = -1;
    fresh.TypeAcq = static_cast<uint8_t>(field(AcqTable, "TypeAcq")->AsInteger());
    fresh.DimImage = static_cast<uint16_t>(field(AcqTable, "DimImage")->AsInteger());
    fresh.NbImages = static_cast<uint16_t>(field(AcqTable, "NbImages")->AsInteger());
    fresh.Poids = field(AcqTable, "Poids")->AsFloat();
    fresh.Frequence = static_cast<float>(field(AcqTable, "Frequence")->AsInteger());
    fresh.MsPerImage = fresh.Frequence > 0 ? 1000.0f / fresh.Frequence : 0.0f;
    const int32_t idPla = field(AcqTable, "ID_Pla")->AsInteger();
    const int32_t rowId = field(AcqTable, "ID_Acq")->AsInteger();
    if (!fresh.m_plate->SelectByID(idPla, PlateTable)) return fail(lrNoPlate);

    try {
        const QByteArray stored = field(AcqTable, "Data")->AsBytes();
        if (stored.isEmpty()) return fail(lrEmpty);
        // The row says how many bytes its images take; frames are read only from what is
        // really there, and bytes beyond the images are not kept.
        const int64_t expected = ExpectedBlobSize(fresh.TypeAcq, fresh.NbImages, fresh.DimImage);
        if (expected <= 0 || fresh.DimImage != fresh.Columns() * fresh.Rows()) return fail(lrEmpty);
        // A recording shorter than its images that begins as the codec's streams do is one of
        // them, whatever its mark says: a repair or an upgrade may have lost or cleared the mark.
        const bool zipped = field(AcqTable, "ZIPPED")->AsInteger() == 1 ||
                            (stored.size() < expected && orvo::common::zCodecHeader(stored));
        if (zipped) {
            QByteArray out;
            const auto r = blob::inflateCapped(stored, out, static_cast<size_t>(expected));
            if (r == blob::InflateResult::Corrupt) return fail(lrException);
            if (out.size() < expected) return fail(lrEmpty);
            fresh.Frames = std::move(out);
        } else {
            if (stored.size() < expected) return fail(lrEmpty);
            fresh.Frames = stored;
            if (fresh.Frames.size() > expected) fresh.Frames.truncate(expected);
        }

        fresh.Loaded = true;
        fresh.ID_Acq = rowId;
        fresh.CurSide = 0;
        fresh.CurImage = 0;

        fresh.CalcResults();
        if (!fresh.Loaded) return fail(lrException);

        for (int k = 0; k < 8; ++k)
            fresh.I[k] = markOf(field(AcqTable, kMarkFields[k]));
        fresh.NbMarksLeft = 0;
        while (fresh.NbMarksLeft < 4 && fresh.I[fresh.NbMarksLeft] > 0) ++fresh.NbMarksLeft;
        fresh.NbMarksRight = 0;
        while (fresh.NbMarksRight < 4 && fresh.I[4 + fresh.NbMarksRight] > 0) ++fresh.NbMarksRight;
    } catch (const dbe::EngineError& e) {
        return fail(IsDamage(e) ? lrDamaged : lrException);
    } catch (...) {
        return fail(lrException);
    }

    // The output level is not part of what a load reads.
    fresh.VP = VP;
    swap(fresh);
    return NbImages;
}

} // namespace orvobox
