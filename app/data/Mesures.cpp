/*
 * Keeps the state of four display slots. Each slot holds one acquisition loaded through the
 * measurement library, together with the patient, examination and measurement rows it came from.
 * Load asks the library for the acquisition, then fills the slot from the library's answers and
 * from a Rows snapshot of the data module's current rows. A dynamic acquisition (kind 1) fills an
 * odd slot and the slot after it. Clearing, image moves, iso levels and drawing keep both slots of
 * such a pair in step, and each change of a slot's content raises its Revision.
 */
#include "Mesures.h"

#include "Data.h"
#include "Define.h"

#include <OrvoBox.h>

#include <QRegularExpression>
#include <cmath>
#include <utility>

namespace orvo99 {

namespace {

// The kind of acquisition id as its measurement row records it (TYPE "S", "D" or "P": static,
// dynamic, posturological), when the data module's current measurement is the one that refers
// to id; -1 otherwise (another row, no row, or a letter of none of them).
int kindOfRow(TF_Data* data, int32_t id)
{
    if (!data || !data->tMes.Active() || data->tMes.IsEmpty())
        return -1;
    dbe::Field* acq = data->tMes.FindField(QStringLiteral("FK_DAT"));
    dbe::Field* type = data->tMes.FindField(QStringLiteral("TYPE"));
    if (!acq || !type || acq->AsInteger() != id)
        return -1;
    const QString letter = type->AsString().trimmed().toUpper();
    // The letter's place in "SDP" gives the kind: "D" gives 1, while an empty, longer or unknown
    // text gives -1.
    return letter.size() == 1 ? int(QStringLiteral("SDP").indexOf(letter[0])) : -1;
}

} // namespace

TMesures::TMesures(QWidget* mesure, QWidget* detail, QWidget* s1, QWidget* s2, QWidget* s3, QWidget* s4)
{
    for (int s = 1; s <= 4; ++s)
        ResetSlot(s);
    Panels = {nullptr, mesure, detail, s1, s2, s3, s4};
    // Entries 1 and 2 are the measurement and detail panels and entries 3 to 6 are the slot
    // panels; entry 0 stays null. A null panel is simply skipped.
    for (int i = 1; i <= 6; ++i)
        if (Panels[size_t(i)])
            panels::setActiveOnPaint(Panels[size_t(i)], true);
    PageMode = pmPatient;
    CurrentSlot = 1;
    ActivePanel = 1;
}

void TMesures::ResetSlot(int s)
{
    ++Revision[s];
    Id[s] = 0;
    Kind[s] = 0;
    ImageCount[s] = 1;
    CurrentImage[s] = 1;
    DisplayMode[s] = dmNormal;
    Foot[s] = 0;
    PatientName[s].clear();
    ExamDate[s].clear();
    MeasureTime[s].clear();
    NoteLine[s].clear();
    PatientKey[s] = ExamKey[s] = MeasureKey[s] = 0;
    Weight[s] = 0;
    Duration[s] = 0;
    Frequency[s] = 0;
}

void TMesures::Clear(int s)
{
    // Clearing one half of a dynamic pair clears its partner too, so no slot is left holding half
    // a pair.
    if (Kind[s] == 1) {
        const int p = Partner(s);
        ResetSlot(p);
        if (SlotPanel(p))
            panels::clear(SlotPanel(p));
    }
    ResetSlot(s);
    if (SlotPanel(s))
        panels::clear(SlotPanel(s));
}

TMesures::Rows TMesures::RowsOf(int32_t id) const
{
    Rows r;
    // The injected Data takes precedence over the program's module. With neither, the Rows stay
    // invalid and Load keeps the slot's earlier texts and keys.
    TF_Data* data = Data ? Data : F_Data();
    if (!data)
        return r;
    r.valid = true;
    r.kind = kindOfRow(data, id);
    auto str = [](dbe::Table& t, const char* f) {
        dbe::Field* fld = t.Active() && !t.IsEmpty() ? t.FindField(QString::fromLatin1(f)) : nullptr;
        return fld ? fld->AsString() : QString();
    };
    auto num = [](dbe::Table& t, const char* f) {
        dbe::Field* fld = t.Active() && !t.IsEmpty() ? t.FindField(QString::fromLatin1(f)) : nullptr;
        return fld ? fld->AsInteger() : 0;
    };
    r.patientName = str(data->tPat, "NOM") + QStringLiteral(" ") + str(data->tPat, "PRENOM");
    r.examDate = str(data->tExa, "DATE");
    double w = 0;
    r.weight = parseWeight(str(data->tExa, "POIDS"), w) ? w : 0;
    r.measureTime = str(data->tMes, "HEURE");
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    // Only the first line of the note is kept, whatever line-end style it was saved with.
    r.noteLine = str(data->tMes, "NOTE").section(lineEnd, 0, 0);
    r.measureKey = num(data->tMes, "PK_MES");
    r.patientKey = num(data->tPat, "PK_PAT");
    r.examKey = num(data->tExa, "PK_EXA");
    return r;
}

bool TMesures::Load(int s, int32_t id, uint8_t l1, uint8_t l2, uint8_t l3)
{
    return Load(s, id, l1, l2, l3, id < 1 ? Rows{} : RowsOf(id));
}

bool TMesures::Load(int s, int32_t id, uint8_t l1, uint8_t l2, uint8_t l3, const Rows& rows)
{
    if (id < 1) {
        Clear(s);
        return true;
    }
    // Captured before Kind[s] is overwritten. When slot 1 or 3 held a dynamic pair, its partner is
    // reset only after a successful load, so a failed load leaves the old pair whole.
    const bool resetPartner = (s == 1 || s == 3) && Kind[s] == 1;
    const int32_t loaded = OVLoadData(id, nullptr, 0);
    if (loaded < 0) {
        constexpr int32_t damagedPage = -5;   // OVLoadData: the table's file is damaged there
        constexpr int32_t notLoaded = -3;     // OVLoadData: among others, a stream that fails its check
        // A -3 counts as damage only when the stored recording fails its check. Damage with no
        // OnTableDamaged handler is reported through OnLoadFailed instead, and the slot stays as
        // it was either way.
        const bool damaged = loaded == damagedPage || (loaded == notLoaded && storedRecordingDamaged(id));
        if (damaged && OnTableDamaged)
            OnTableDamaged(id, rows);
        else if (OnLoadFailed)
            OnLoadFailed(id, rows);
        return false;
    }
    // The partner of a dynamic pair goes only once the new acquisition is in.
    if (resetPartner)
        ResetSlot(Partner(s));
    ++Revision[s];
    IsoLevel1[s] = l1;
    IsoLevel2[s] = l2;
    IsoLevel3[s] = l3;
    Id[s] = id;
    // The measurement row says the kind; the library is asked only for a row that does not.
    Kind[s] = rows.kind >= 0 ? rows.kind : OVType(id);
    // The acquisition is now the library's current one: its frame count and period come from
    // what was loaded rather than from the stored row.
    ImageCount[s] = loaded > 0 ? (Kind[s] == 1 ? loaded / 2 : loaded) : OVNbImg(id);
    Duration[s] = OVGetTime(id, uint16_t(ImageCount[s]));
    const double period = OVGetDelaiImage(id);
    // A period of 25 gives round(1000/25) = 40. A zero period gives 0, and a negative one falls
    // back to OVGetFreq.
    Frequency[s] = period > 0 ? uint16_t(std::lround(1000.0 / period)) : period == 0 ? uint16_t(0) : OVGetFreq(id);
    Foot[s] = Kind[s] == 1 ? 1 : 0;
    CurrentImage[s] = 1;
    DisplayMode[s] = dmNormal;

    if (rows.valid) {
        PatientName[s] = rows.patientName;
        ExamDate[s] = rows.examDate;
        Weight[s] = rows.weight;
        MeasureTime[s] = rows.measureTime;
        NoteLine[s] = rows.noteLine;
        MeasureKey[s] = rows.measureKey;
        PatientKey[s] = rows.patientKey;
        ExamKey[s] = rows.examKey;
    }

    // The loaded slot is copied into the other slot of its pair, whichever of the two it is. The
    // even slot is then marked as foot 2 and shows no note line.
    if (Kind[s] == 1) {
        const int odd = OddOf(s), even = odd + 1;
        if (s == odd)
            CopySlot(even, odd);
        else
            CopySlot(odd, even);
        Foot[even] = 2;
        NoteLine[even].clear();
    }
    return true;
}

void TMesures::CopySlot(int d, int s)
{
    ++Revision[d];
    Id[d] = Id[s];
    Kind[d] = Kind[s];
    ImageCount[d] = ImageCount[s];
    CurrentImage[d] = CurrentImage[s];
    DisplayMode[d] = DisplayMode[s];
    Foot[d] = Foot[s];
    PatientName[d] = PatientName[s];
    ExamDate[d] = ExamDate[s];
    MeasureTime[d] = MeasureTime[s];
    NoteLine[d] = NoteLine[s];
    Weight[d] = Weight[s];
    Duration[d] = Duration[s];
    Frequency[d] = Frequency[s];
    PatientKey[d] = PatientKey[s];
    ExamKey[d] = ExamKey[s];
    MeasureKey[d] = MeasureKey[s];
    IsoLevel1[d] = IsoLevel1[s];
    IsoLevel2[d] = IsoLevel2[s];
    IsoLevel3[d] = IsoLevel3[s];
}

void TMesures::Swap(int a, int b)
{
    ++Revision[a];
    ++Revision[b];
    std::swap(Id[a], Id[b]);
    std::swap(Kind[a], Kind[b]);
    std::swap(ImageCount[a], ImageCount[b]);
    std::swap(CurrentImage[a], CurrentImage[b]);
    std::swap(DisplayMode[a], DisplayMode[b]);
    std::swap(Foot[a], Foot[b]);
    std::swap(PatientName[a], PatientName[b]);
    std::swap(ExamDate[a], ExamDate[b]);
    std::swap(MeasureTime[a], MeasureTime[b]);
    std::swap(NoteLine[a], NoteLine[b]);
    std::swap(Weight[a], Weight[b]);
    std::swap(Duration[a], Duration[b]);
    std::swap(Frequency[a], Frequency[b]);
    std::swap(PatientKey[a], PatientKey[b]);
    std::swap(ExamKey[a], ExamKey[b]);
    std::swap(MeasureKey[a], MeasureKey[b]);
    std::swap(IsoLevel1[a], IsoLevel1[b]);
    std::swap(IsoLevel2[a], IsoLevel2[b]);
    std::swap(IsoLevel3[a], IsoLevel3[b]);
}

void TMesures::SetIso(int s, uint8_t l1, uint8_t l2, uint8_t l3)
{
    IsoLevel1[s] = l1;
    IsoLevel2[s] = l2;
    IsoLevel3[s] = l3;
    if (Kind[s] == 1) {
        const int p = Partner(s);
        IsoLevel1[p] = l1;
        IsoLevel2[p] = l2;
        IsoLevel3[p] = l3;
    }
}

void TMesures::FirstImage(int s)
{
    CurrentImage[s] = 1;
    if (Kind[s] == 1)
        CurrentImage[Partner(s)] = 1;
}

void TMesures::PriorImage(int s)
{
    if (Kind[s] == 1)
        s = OddOf(s);
    // Images run from 1 to ImageCount+1 and wrap at both ends: with ImageCount 3, PriorImage from
    // 1 goes to 4. A pair always moves through its odd slot and copies the result to the even one.
    CurrentImage[s] -= 1;
    if (CurrentImage[s] < 1)
        CurrentImage[s] = ImageCount[s] + 1;
    if (Kind[s] == 1)
        CurrentImage[s + 1] = CurrentImage[s];
}

void TMesures::NextImage(int s)
{
    if (Kind[s] == 1)
        s = OddOf(s);
    CurrentImage[s] += 1;
    if (CurrentImage[s] > ImageCount[s] + 1)
        CurrentImage[s] = 1;
    if (Kind[s] == 1)
        CurrentImage[s + 1] = CurrentImage[s];
}

void TMesures::LastImage(int s)
{
    CurrentImage[s] = ImageCount[s] + 1;
    if (Kind[s] == 1)
        CurrentImage[Partner(s)] = ImageCount[s] + 2;
}

void TMesures::Draw(int s, int page)
{
    switch (page) {
    case pmMesure:
        if (Panels[1])
            panels::repaintNow(Panels[1]);
        break;
    case pmDetail:
        if (Panels[2])
            panels::repaintNow(Panels[2]);
        break;
    case pmCompare:
        if (SlotPanel(s))
            panels::repaintNow(SlotPanel(s));
        // On the compare page both slots of a dynamic pair share the display mode of the slot
        // drawn, and both panels are repainted; any other page draws nothing.
        if (Kind[s] == 1) {
            const int p = Partner(s);
            DisplayMode[p] = DisplayMode[s];
            if (SlotPanel(p))
                panels::repaintNow(SlotPanel(p));
        }
        break;
    default:
        break;
    }
}

} // namespace orvo99
