/*
 * Holds one plate acquisition: a private copy of the plate, a flat buffer of frames of DimImage
 * bytes each and one TResults per image. ReadPlatForm resets the object, copies the plate and
 * hands off by kind to readStatic, readDynamic or readPosture; each fills Frames through
 * env::scan, rescales for some plate types, appends maximum images and computes results. Dynamic
 * frames keep the left foot in the first half and the right foot in the second, followed by the
 * left and right maximum images; a posture read has one maximum image after its frames. Move,
 * Rotate and the centring edits rewrite frames in place, then rebuild the maximum images and every
 * result, which derive from the frames.
 */
#include "acq/Acqui.h"

#include "acq/AcqEnv.h"
#include "acq/Util.h"
#include "core/Parallel.h"
#include "core/VectorState.h"
#include "hw/Plate.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <algorithm>
#include <cstring>

namespace orvobox {

using orvo::common::Round;

namespace {
// A dynamic or posture read holds the library's idle flag false; however it ends, the flag is
// set again and the progress window and cursor are put back.
struct ReadScope {
    // The read loops stop as soon as something sets the flag true again, so it must be false
    // before the first scan.
    ReadScope() { env::setIdle(false); }
    // Runs on every way out of a read (completion, cancel, early return or exception), so the
    // library is always idle again afterwards.
    ~ReadScope()
    {
        env::hourglass(false);
        env::progressHide();
        env::setIdle(true);
    }
};
} // namespace

QString gaitPhaseLabel(int index)
{
    static const QString labels[4] = {QStringLiteral("T1"), QStringLiteral("T2"), QStringLiteral("T3"),
                                      QStringLiteral("T4")};
    // Indices 0..3 give T1..T4; any other index, e.g. 4, gives an empty string.
    return (index >= 0 && index < 4) ? labels[index] : QString();
}

// The plate object is created once here; swap exchanges only its contents, so m_plate keeps the
// same address for the object's life.
TAcqui::TAcqui() : m_plate(std::make_unique<TPlate>()) {}

TAcqui::~TAcqui() = default;

int TAcqui::Columns() const { return m_plate->Columns; }
int TAcqui::Rows() const { return m_plate->Rows; }
double TAcqui::SensorWidth() const { return m_plate->SensorWidth; }
double TAcqui::SensorHeight() const { return m_plate->SensorHeight; }

// Slots needed per kind: dynamic adds the left and right maximum images, posture one maximum
// image. Example: a dynamic read of 100 frames needs 102 slots.
int TAcqui::ImageCountFor(int Kind, int NbImages)
{
    switch (Kind) {
    case mkDynamic: return NbImages + 2;
    case mkPosturo: return NbImages + 1;
    default: return NbImages;
    }
}

bool TAcqui::HasImage(int p) const
{
    // An image exists only when its whole block fits in Frames; the product is taken in 64 bits.
    // Example: DimImage 1024 and 3072 bytes held gives images 0..2, and HasImage(3) is false.
    return p >= 0 && DimImage > 0 && static_cast<int64_t>(p + 1) * DimImage <= Frames.size();
}

// Returns null outside the held images. The pointer addresses Frames directly, so a resize of
// Frames (readPosture, BuildMaxImages, TrimDynamic) can leave it dangling.
uint8_t* TAcqui::Image(int p)
{
    if (!HasImage(p)) return nullptr;
    return reinterpret_cast<uint8_t*>(Frames.data()) + static_cast<size_t>(p) * DimImage;
}

const uint8_t* TAcqui::Image(int p) const
{
    if (!HasImage(p)) return nullptr;
    return reinterpret_cast<const uint8_t*>(Frames.constData()) + static_cast<size_t>(p) * DimImage;
}

TResults* TAcqui::Result(int p) const
{
    // Null outside the list; the TResults stays owned by Results.
    if (p < 0 || p >= static_cast<int>(Results.size())) return nullptr;
    return Results[static_cast<size_t>(p)].get();
}

void TAcqui::swap(TAcqui& o) noexcept
{
    std::swap(ID_Acq, o.ID_Acq);
    std::swap(TypeAcq, o.TypeAcq);
    std::swap(CurImage, o.CurImage);
    std::swap(CurSide, o.CurSide);
    std::swap(NbImages, o.NbImages);
    std::swap(Frequence, o.Frequence);
    std::swap(DimImage, o.DimImage);
    std::swap(ImgMaxLoad, o.ImgMaxLoad);
    std::swap(MaxLoad, o.MaxLoad);
    std::swap(Poids, o.Poids);
    Frames.swap(o.Frames);
    Results.swap(o.Results);
    // Each TResults points back at its acquisition, so after the lists change hands every result
    // is repointed at its new owner; otherwise it would read the other object's frames.
    for (auto& r : Results) r->Acquisition = this;
    for (auto& r : o.Results) r->Acquisition = &o;
    std::swap(NbMarksLeft, o.NbMarksLeft);
    std::swap(NbMarksRight, o.NbMarksRight);
    std::swap(I, o.I);
    std::swap(MsPerImage, o.MsPerImage);
    std::swap(Loaded, o.Loaded);
    std::swap(VP, o.VP);
    // The plate objects stay where they are (callers may hold them); their contents move.
    TPlate keep;
    keep.Assign(*m_plate);
    m_plate->Assign(*o.m_plate);
    o.m_plate->Assign(keep);
}

// ---------------------------------------------------------------------------------------------
// Rows and columns

float TAcqui::RowMean(int Image, int Side, int Row) const
{
    // Only sensors above the active threshold add to the sum, but the divisor counts every column
    // of the chosen part. Example: 4 columns, fsLeft covers columns 0..1 with values 3 and 9 at
    // threshold 5, so the sum is 9 and the mean 4.5.
    const uint8_t* img = this->Image(Image);
    const int cols = Columns();
    if (!img || Row < 0 || Row >= Rows() || cols == 0) return 0;
    int first = 0, last = cols - 1;
    float divisor = static_cast<float>(cols);
    if (Side == fsLeft) {
        last = cols / 2 - 1;
        divisor = static_cast<float>(cols / 2);
    } else if (Side == fsRight) {
        first = cols / 2;
        divisor = static_cast<float>(cols / 2);
    }
    const uint8_t thr = env::activeThreshold();
    int sum = 0;
    for (int c = first; c <= last; ++c) {
        const uint8_t v = img[Row * cols + c];
        if (v > thr) sum += v;
    }
    // A side chosen on a one-column plate gives divisor 0 and the result 0.
    return divisor > 0 ? sum / divisor : 0.0f;
}

float TAcqui::ColumnMean(int Image, int Column) const
{
    const uint8_t* img = this->Image(Image);
    const int cols = Columns(), rows = Rows();
    if (!img || Column < 0 || Column >= cols || rows == 0) return 0;
    // Mean over every row of the column; values at or below the threshold count as 0.
    const uint8_t thr = env::activeThreshold();
    int sum = 0;
    for (int r = 0; r < rows; ++r) {
        const uint8_t v = img[r * cols + Column];
        if (v > thr) sum += v;
    }
    return static_cast<float>(sum) / static_cast<float>(rows);
}

bool TAcqui::RowLoaded(int Image, int Side, int Row) const
{
    const uint8_t* img = this->Image(Image);
    const int cols = Columns();
    if (!img || Row < 0 || Row >= Rows()) return false;
    int first = 0, last = cols - 1;
    // An unknown Side examines column 0 only.
    switch (Side) {
    case fsBoth: break;
    case fsLeft: last = cols / 2 - 1; break;
    case fsRight: first = cols / 2; break;
    default: last = 0; break;
    }
    const uint8_t thr = env::activeThreshold();
    // True at the first sensor above the threshold.
    for (int c = first; c <= last; ++c)
        if (img[Row * cols + c] > thr) return true;
    return false;
}

bool TAcqui::ColumnLoaded(int Image, int Column) const
{
    const uint8_t* img = this->Image(Image);
    const int cols = Columns(), rows = Rows();
    if (!img || Column < 0 || Column >= cols) return false;
    const uint8_t thr = env::activeThreshold();
    for (int r = 0; r < rows; ++r)
        if (img[r * cols + Column] > thr) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Edits

void TAcqui::rangeOfSide(int Side, int& first, int& last) const
{
    // Example: NbImages 10 gives left 0..4, right 5..9 and both 0..9; any other Side gives 0..0.
    switch (Side) {
    case fsBoth: first = 0; last = NbImages - 1; break;
    case fsLeft: first = 0; last = NbImages / 2 - 1; break;
    case fsRight: first = NbImages / 2; last = NbImages - 1; break;
    default: first = 0; last = 0; break;
    }
    // Never beyond the frames held.
    while (last >= first && !HasImage(last)) --last;
}

void TAcqui::shiftImage(uint8_t* img, int Direction)
{
    // Shifts by one sensor; memmove because source and target overlap, and the freed edge is
    // zeroed. An unknown Direction leaves the image as it is.
    const int cols = Columns(), rows = Rows();
    switch (Direction) {
    case mdLeft:
        for (int r = 0; r < rows; ++r) {
            uint8_t* line = img + r * cols;
            std::memmove(line, line + 1, static_cast<size_t>(cols - 1));
            line[cols - 1] = 0;
        }
        break;
    case mdRight:
        for (int r = 0; r < rows; ++r) {
            uint8_t* line = img + r * cols;
            std::memmove(line + 1, line, static_cast<size_t>(cols - 1));
            line[0] = 0;
        }
        break;
    case mdUp:
        std::memmove(img, img + cols, static_cast<size_t>(cols) * (rows - 1));
        std::memset(img + static_cast<size_t>(cols) * (rows - 1), 0, static_cast<size_t>(cols));
        break;
    case mdDown:
        std::memmove(img + cols, img, static_cast<size_t>(cols) * (rows - 1));
        std::memset(img, 0, static_cast<size_t>(cols));
        break;
    }
}

namespace {
// One shift of every image of a range, refused as a whole when an edge that would fall off is loaded.
bool moveRange(TAcqui& a, int first, int last, int Direction, const std::function<void(uint8_t*)>& shift)
{
    // Every image is checked before any is shifted, so a refusal leaves the whole range untouched;
    // an empty range passes and returns true.
    if (Direction < mdLeft || Direction > mdDown || a.Columns() == 0 || a.Rows() == 0) return false;
    for (int p = first; p <= last; ++p) {
        bool loaded = false;
        switch (Direction) {
        case mdLeft: loaded = a.ColumnLoaded(p, 0); break;
        case mdUp: loaded = a.RowLoaded(p, fsBoth, 0); break;
        case mdRight: loaded = a.ColumnLoaded(p, a.Columns() - 1); break;
        case mdDown: loaded = a.RowLoaded(p, fsBoth, a.Rows() - 1); break;
        }
        if (loaded) return false;
    }
    for (int p = first; p <= last; ++p) shift(a.Image(p));
    return true;
}
} // namespace

int TAcqui::Move(int Side, int Direction)
{
    int first, last;
    rangeOfSide(Side, first, last);
    if (!moveRange(*this, first, last, Direction, [&](uint8_t* img) { shiftImage(img, Direction); })) return -1;
    // Maximum images and results derive from the frames and are rebuilt after any edit.
    BuildMaxImages();
    CalcResults();
    return 1;
}

int TAcqui::Rotate(int Side, int Direction)
{
    const int cols = Columns(), rows = Rows();
    // The plate's sizes are not exchanged by a turn: on a plate whose columns and rows differ
    // the frames would be scrambled, so the turn is refused there.
    if (cols != rows || cols == 0 || cols > 255) return -1;
    int first, last;
    rangeOfSide(Side, first, last);
    // One image of scratch space: each image is turned into it and copied back; Direction 0 turns
    // left, any other value right.
    std::vector<uint8_t> work(DimImage);
    for (int p = first; p <= last; ++p) {
        uint8_t* img = Image(p);
        if (Direction == 0)
            RotateImageLeft(img, work.data(), static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
        else
            RotateImageRight(img, work.data(), static_cast<uint8_t>(cols), static_cast<uint8_t>(rows));
        std::memcpy(img, work.data(), DimImage);
    }
    BuildMaxImages();
    CalcResults();
    return 1;
}

void TAcqui::Normalize(uint8_t Target)
{
    // Only the recorded frames are scaled (one for static), not the maximum images; the count
    // stops at the first frame not held.
    const int frames = (TypeAcq == mkStatic) ? 1 : NbImages;
    int count = 0;
    while (count < frames && HasImage(count)) ++count;
    if (count == 0) return;
    const int64_t bytes = static_cast<int64_t>(count) * DimImage;
    uint8_t* data = reinterpret_cast<uint8_t*>(Frames.data());
    uint8_t M = 0;
    for (int64_t i = 0; i < bytes; ++i) M = std::max(M, data[i]);
    // An all-zero set is left as it is.
    if (M == 0) return;
    // The largest value M becomes Target through a 256-entry table, capped at 255. Example: M 200
    // and Target 100 give factor 0.5, so 150 becomes 75.
    const float factor = static_cast<float>(Target) / static_cast<float>(M);
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = static_cast<uint8_t>(std::min<int64_t>(255, Round(v * static_cast<double>(factor))));
    for (int64_t i = 0; i < bytes; ++i) data[i] = table[data[i]];
}

namespace {
enum class Axis { Vertical, Horizontal };
}

static void centerOn(TAcqui& a, int Side, Axis axis)
{
    int examined;
    // The maximum image is examined: for dynamic, slot NbImages for the left foot or NbImages + 1
    // for any other side; for posture, slot NbImages; otherwise image 0. Dynamic fsBoth is not
    // centred.
    switch (a.TypeAcq) {
    case mkDynamic:
        if (Side == fsBoth) return;
        examined = (Side == fsLeft) ? a.NbImages : a.NbImages + 1;
        break;
    case mkPosturo: examined = a.NbImages; break;
    default: examined = 0; break;
    }
    if (!a.HasImage(examined)) return;
    const int n = (axis == Axis::Vertical) ? a.Rows() : a.Columns();
    auto loaded = [&](int i) {
        return axis == Axis::Vertical ? a.RowLoaded(examined, fsBoth, i) : a.ColumnLoaded(examined, i);
    };
    int top = -1;
    for (int i = 0; i < n; ++i)
        if (loaded(i)) {
            top = i;
            break;
        }
    if (top < 0) return;
    int bottom = -1;
    for (int i = n - 1; i >= 1; --i)
        if (loaded(i)) {
            bottom = i;
            break;
        }
    if (bottom < 0) return;
    // The empty lines on both sides are split evenly. Example: 10 rows loaded on 1..4 give empty =
    // 1 + 5 = 6 and wanted 3, so two moves down put the load on rows 3..6.
    const int empty = top + (n - 1 - bottom);
    const int wanted = empty / 2;
    if (wanted == top) return;
    const int dir = (axis == Axis::Vertical) ? (wanted < top ? mdUp : mdDown) : (wanted < top ? mdLeft : mdRight);
    // One Move per step, each rebuilding maxima and results; a Move refused at a loaded edge
    // changes nothing.
    for (int s = std::abs(wanted - top); s > 0; --s) a.Move(Side, dir);
}

void TAcqui::CenterVertically(int Side) { centerOn(*this, Side, Axis::Vertical); }
void TAcqui::CenterHorizontally(int Side) { centerOn(*this, Side, Axis::Horizontal); }

void TAcqui::BuildMaxImages()
{
    if (TypeAcq != mkDynamic && TypeAcq != mkPosturo) return;
    if (DimImage == 0) return;
    const int64_t need = static_cast<int64_t>(ImageCount()) * DimImage;
    // The buffer is grown first so the maximum slots exist; the pointers below are taken after the
    // resize because it may reallocate.
    if (Frames.size() < need) Frames.resize(need, '\0');
    const uint8_t* src = reinterpret_cast<const uint8_t*>(Frames.constData());
    uint8_t* data = reinterpret_cast<uint8_t*>(Frames.data());
    if (TypeAcq == mkDynamic) {
        const int half = NbImages / 2;
        if (half > 0) {
            // Left half into slot NbImages, right half, starting at frame half, into NbImages + 1;
            // fewer than 2 frames zero both slots.
            MaxOfFrames(src, data + static_cast<size_t>(NbImages) * DimImage, DimImage, half);
            MaxOfFrames(src + static_cast<size_t>(half) * DimImage, data + static_cast<size_t>(NbImages + 1) * DimImage,
                        DimImage, half);
        } else {
            std::memset(data + static_cast<size_t>(NbImages) * DimImage, 0, 2 * static_cast<size_t>(DimImage));
        }
    } else {
        if (NbImages > 0)
            MaxOfFrames(src, data + static_cast<size_t>(NbImages) * DimImage, DimImage, NbImages);
        else
            std::memset(data, 0, DimImage);
    }
}

void TAcqui::calcResultsOrThrow()
{
    // Cleared here and again inside each piece, on whichever thread runs it.
    ClearUpperVectorState();
    ImgMaxLoad = 0;
    MaxLoad = 0;
    Results.clear();
    const int n = std::max(ImageCount(), 0);
    // The list is sized before the workers start, so each piece writes only its own slots.
    // Example: 300 images make 3 pieces, 0..127, 128..255 and 256..299.
    Results.resize(static_cast<size_t>(n));
    // Each image's values depend on that image alone: a long recording is computed in pieces
    // that a few threads share.
    constexpr int kPieceImages = 128;
    forEachPiece((n + kPieceImages - 1) / kPieceImages, 3, [this, n](int k) {
        ClearUpperVectorState();
        for (int p = k * kPieceImages, end = std::min(n, p + kPieceImages); p < end; ++p) {
            auto r = std::make_unique<TResults>(this);
            r->Calc(p);
            Results[static_cast<size_t>(p)] = std::move(r);
        }
    });
    // Only recorded frames compete, not the maximum images; ImgMaxLoad is 1-based.
    for (int p = 0; p < std::min<int>(n, NbImages); ++p)
        if (Results[static_cast<size_t>(p)]->LoadSum > MaxLoad) {
            ImgMaxLoad = static_cast<int16_t>(p + 1);
            MaxLoad = Results[static_cast<size_t>(p)]->LoadSum;
        }
    // Keeps the division below away from zero when no frame carries load.
    if (MaxLoad == 0) MaxLoad = 1;
    const double F = env::pressureFactor();
    // Pressures of every valid result, maximum images included, become shares of the largest load
    // times the unit factor.
    for (auto& r : Results) {
        if (!r->Valid) continue;
        r->MeanPressure = r->MeanPressure / MaxLoad * F;
        r->PeakPressure = r->PeakPressure / MaxLoad * F;
    }
}

void TAcqui::CalcResults()
{
    try {
        calcResultsOrThrow();
    } catch (...) {
        // No partial list: the acquisition is not usable until recomputed.
        Results.clear();
        ImgMaxLoad = 0;
        Loaded = false;
        env::libraryMessageBox(QStringLiteral("Erreur"), QStringLiteral("TAcqui.CalcResults : unknow error"), false);
    }
}

void TAcqui::TrimDynamic()
{
    if (TypeAcq != mkDynamic || DimImage == 0) return;
    const int half = NbImages / 2;
    const uint8_t thr = env::activeThreshold();
    int L = 1;
    // The last left frame above the threshold, searched down to frame 1, so L is at least 1; R
    // stays 0 when no right frame is loaded.
    for (int p = half - 1; p >= 1; --p)
        if (HasImage(p) && EnoughAbove(Image(p), DimImage, thr, 1)) {
            L = p + 1;
            break;
        }
    int R = 0;
    for (int p = NbImages - 1; p >= half; --p)
        if (HasImage(p) && EnoughAbove(Image(p), DimImage, thr, 1)) {
            R = p - half + 1;
            break;
        }
    // Example: NbImages 100, half 50, last loaded left frame 29 and right frame 79 give L 30, R 30
    // and N 30; frames 50..79 move to 30..59, NbImages becomes 60 and Frames holds 62 images.
    const int N = std::max(L, R);
    const int64_t need = static_cast<int64_t>(2 * N + 2) * DimImage;
    // Makes sure the source range half..half+N-1 exists before the move.
    if (Frames.size() < static_cast<int64_t>(half + N) * DimImage)
        Frames.resize(static_cast<int64_t>(half + N) * DimImage, '\0');
    char* data = Frames.data();
    std::memmove(data + static_cast<size_t>(N) * DimImage, data + static_cast<size_t>(half) * DimImage,
                 static_cast<size_t>(N) * DimImage);
    NbImages = static_cast<uint16_t>(2 * N);
    Frames.resize(need, '\0');
}

// ---------------------------------------------------------------------------------------------
// Reading from the plate

int TAcqui::DynamicPause(int32_t Duration, uint16_t Count, uint16_t ScanSpeed)
{
    if (Count == 0 || ScanSpeed == 0) return 0;
    // Wait per frame is the share of Duration minus the time one scan takes. Example: 2000 ms, 40
    // frames, speed 50 give 50 - 20 = 30 ms; a negative value becomes 0.
    const int64_t p = Round(static_cast<double>(Duration) / Count - 1000.0 / ScanSpeed);
    return static_cast<int>(std::max<int64_t>(0, p));
}

std::vector<int> TAcqui::PostureResampleIndices(int RawCount, int Count)
{
    std::vector<int> out(static_cast<size_t>(std::max(Count, 0)));
    // Empty inputs give Count zeros.
    if (Count <= 0 || RawCount <= 0) return out;
    const float R = static_cast<float>(RawCount) / static_cast<float>(Count);
    int pos = 0;
    // Each entry takes the position computed one step before. Example: 6 raw frames to 3 gives R 2
    // and the indices 0, 0, 2.
    for (int k = 0; k < Count; ++k) {
        out[static_cast<size_t>(k)] = pos;
        const int64_t next = Round(static_cast<double>(k) * static_cast<double>(R));
        if (next < RawCount) pos = static_cast<int>(next);
        else pos = std::min(pos + 1, RawCount - 1);
    }
    return out;
}

void TAcqui::normalizeAfterRead(const TPlate& plate)
{
    const int t = plate.PlateType;
    // Only plate types 3, 4, 7 and 8 are rescaled.
    if (t == 3 || t == 4 || t == 7 || t == 8) Normalize(env::normalizeTarget());
}

void TAcqui::readStatic(TPlate& plate, int scans)
{
    // One zeroed image, filled by scans passes of the plate.
    Frames.resize(DimImage);
    Frames.fill('\0');
    env::scan(plate, reinterpret_cast<uint8_t*>(Frames.data()), scans);
    normalizeAfterRead(plate);
    Loaded = true;
}

// One foot of a dynamic read, repeated until the replay is confirmed; false when cancelled.
bool TAcqui::readDynamicFoot(TPlate& plate, int foot, int first, int count, int pause)
{
    const int t = plate.PlateType;
    // For plate types 3, 4 and 8 any non-zero sensor counts toward the start trigger.
    const uint8_t thr = (t == 3 || t == 4 || t == 8) ? 0 : env::activeThreshold();
    const uint8_t needed = env::dynamicStartCount();
    const QString total = QString::number(count);
    // A No at the confirmation reads the whole foot again over the same frames.
    for (;;) {
        env::postFootWait(foot);
        env::libraryMessageBox(QStringLiteral("Attention..."),
                               foot == 1 ? QStringLiteral("Attente pied gauche") : QStringLiteral("Attente pied droit"),
                               false);
        env::invalidateTarget();
        env::hourglass(true);
        env::progressShow(count, QStringLiteral("1 / ") + total);
        // Start trigger: wait for the foot on the first frame of the half.
        do {
            env::scan(plate, Image(first), 1);
            env::processMessages();
        } while (!EnoughAbove(Image(first), DimImage, thr, needed) && !env::idle());
        env::hourglass(false);
        env::sleepMs(pause);
        for (int s = 1; s < count && !env::idle(); ++s) {
            env::scan(plate, Image(first + s), 1);
            env::progressUpdate(s, QString::number(s) + QStringLiteral(" / ") + total);
            env::sleepMs(pause);
            env::processMessages();
        }
        env::progressHide();
        // Cancelled while reading: the caller leaves Loaded false.
        if (env::idle()) return false;

        CalcResults();
        // The left replay starts one frame after the trigger frame, the right one at it.
        for (int p = (foot == 1 ? first + 1 : first); p < first + count; ++p) {
            env::drawReplay(*this, p);
            env::sleepMs(2);
        }
        env::sleepMs(500);
        const bool yes = env::confirmYesNo(QStringLiteral("L'acquisition est-elle correcte ?"));
        env::invalidateTarget();
        if (env::idle()) return false;
        if (yes) return true;
    }
}

void TAcqui::readDynamic(TPlate& plate, int32_t Duration, uint16_t Count)
{
    const uint16_t speed = env::scanSpeed();
    if (Count == 0 || speed == 0) return;
    // Two slots beyond Count hold the maximum images.
    Frames.resize(static_cast<int64_t>(Count + 2) * DimImage);
    Frames.fill('\0');
    const int P = DynamicPause(Duration, Count, speed);
    // An odd extra frame goes to the right foot. Example: Count 41 reads 20 left and 21 right.
    const int half = Count / 2;
    ReadScope scope;
    if (!readDynamicFoot(plate, 1, 0, half, P)) return;
    if (!readDynamicFoot(plate, 2, half, Count - half, P)) return;
    if (env::idle()) return;
    // Rescaled before trimming and before the maxima and results are built, so all of them come
    // from the rescaled frames.
    normalizeAfterRead(plate);
    TrimDynamic();
    Loaded = true;
    BuildMaxImages();
    CalcResults();
}

void TAcqui::readPosture(TPlate& plate, int32_t Duration, uint16_t Frequency, uint16_t Count)
{
    if (Count == 0) return;
    // A non-zero dialog frequency overrides the argument. Example: 30000 ms at 40 Hz expect E =
    // 1200 raw frames.
    const uint16_t F = env::postureDialogFrequency() ? env::postureDialogFrequency() : Frequency;
    const int64_t E = static_cast<int64_t>(Duration) * F / 1000;
    if (E > kPostureMaxExpected) {
        env::messageBoxOk(QStringLiteral("Orvo99"), QStringLiteral("The maximum of raw images is 3500 "), false);
        return;
    }
    if (!env::messageBoxOk(QStringLiteral("Orvo99"), QStringLiteral("Clic Ok to process ..."), true)) return;

    Frames.resize(static_cast<int64_t>(Count + 1) * DimImage);
    Frames.fill('\0');
    std::unique_ptr<uint8_t[]> raw(new uint8_t[static_cast<size_t>(kPostureRawBuffer) * DimImage]);
    ReadScope scope;
    const QString total = QString::number(Count);
    env::progressShow(Count, QStringLiteral("1 / ") + total);
    const uint32_t t0 = env::tickCount();
    int s = 0;
    // Scans as fast as the plate answers for Duration ms; after kPostureRawBuffer frames the loop
    // only waits for the time to run out.
    for (;;) {
        const uint32_t elapsed = env::tickCount() - t0;
        if (elapsed >= static_cast<uint32_t>(std::max(Duration, 0)) || env::idle()) break;
        if (s < kPostureRawBuffer) {
            env::scan(plate, raw.get() + static_cast<size_t>(s) * DimImage, 1);
            ++s;
        }
        if (s % 50 == 0) {
            // The progress position is elapsed time times Frequency: 10000 ms at 40 Hz shows 400.
            const int64_t pos = Round(Frequency * static_cast<double>(env::tickCount() - t0) * 0.001);
            env::progressUpdate(static_cast<int>(pos), QString::number(pos) + QStringLiteral(" / ") + total);
            env::processMessages();
        }
    }
    env::progressHide();
    if (env::idle()) return;
    // Fewer raw frames than expected refuse the whole read; Loaded stays false.
    if (s < E || s == 0) {
        env::messageBoxOk(QStringLiteral("Orvo99"), QStringLiteral("Not enough pictures"), false);
        return;
    }
    // Count raw frames are picked, spread over those read, and copied in order.
    const std::vector<int> idx = PostureResampleIndices(s, Count);
    uint8_t* out = reinterpret_cast<uint8_t*>(Frames.data());
    for (int k = 0; k < Count; ++k)
        std::memcpy(out + static_cast<size_t>(k) * DimImage, raw.get() + static_cast<size_t>(idx[k]) * DimImage,
                    DimImage);
    raw.reset();
    normalizeAfterRead(plate);
    Loaded = true;
    BuildMaxImages();
    TypeAcq = mkPosturo;
    CalcResults();
}

void TAcqui::ReadPlatForm(TPlate& Plate, uint8_t Kind, int32_t Duration, uint16_t Frequency, uint16_t Count)
{
    try {
        // ID -1 marks an acquisition not yet stored; the state is reset so a failed read leaves
        // nothing of the previous one.
        ID_Acq = -1;
        Loaded = false;
        m_plate->Assign(Plate);
        DimImage = m_plate->SensorCount;
        NbImages = Count;
        Frequence = Frequency;
        TypeAcq = Kind;
        // Example: 50 Hz gives 20 ms per image; frequency 0 gives 0.
        MsPerImage = Frequency ? 1000.0f / Frequency : 0.0f;
        Frames.clear();
        Results.clear();
        ImgMaxLoad = 0;
        switch (Kind) {
        // Static uses the [STATIC] NBSCAN passes, single one pass; any other kind reads nothing
        // and stays unloaded.
        case mkStatic: readStatic(Plate, env::staticScans()); break;
        case mkSingle: readStatic(Plate, 1); break;
        case mkDynamic: readDynamic(Plate, Duration, Count); break;
        case mkPosturo: readPosture(Plate, Duration, Frequency, Count); break;
        default: break;
        }
    } catch (...) {
        Loaded = false;
        env::libraryMessageBox(QStringLiteral("Erreur"), QStringLiteral("TAcqui.ReadPlatForm : unknow error"), false);
    }
}

// ---------------------------------------------------------------------------------------------
// Image numbers of the exports

bool TAcqui::CheckImageNumber(uint16_t& Image, const QString& FunctionName)
{
    const QString nl = QStringLiteral("\n\r");
    // Not loaded: a message, false, and Image unchanged.
    if (!Loaded) {
        orvo::platform::ShowMessage(QStringLiteral("Acqui not loaded : ") + QString::number(Image) + nl +
                                    QStringLiteral("Function         :") + FunctionName + nl +
                                    QStringLiteral("Acqui ID         :") + QString::number(ID_Acq) + nl +
                                    QStringLiteral("Acqui Type       :") + QString::number(TypeAcq) + nl +
                                    QStringLiteral("Acqui NbImg      :") + QString::number(NbImages));
        return false;
    }
    int maxNumber;
    switch (TypeAcq) {
    case mkStatic: maxNumber = 1; break;
    // Numbers are 1-based. Example: dynamic with NbImages 60 accepts 1..62, 61 and 62 being the
    // left and right maximum images.
    case mkDynamic: maxNumber = NbImages + 2; break;
    case mkPosturo: maxNumber = NbImages + 1; break;
    default: maxNumber = 0; break;
    }
    if (Image >= 1 && Image <= maxNumber) return true;
    orvo::platform::ShowMessage(QStringLiteral("Invalid img nr : ") + QString::number(Image) + nl +
                                QStringLiteral("Function       :") + FunctionName + nl +
                                QStringLiteral("Acqui ID       :") + QString::number(ID_Acq) + nl +
                                QStringLiteral("Acqui type     :") + QString::number(TypeAcq) + nl +
                                QStringLiteral("Acqui NbImg    :") + QString::number(NbImages));
    // A refused number is reset to 1 for the caller.
    Image = 1;
    return false;
}

} // namespace orvobox
