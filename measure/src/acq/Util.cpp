#include "acq/Util.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRect>
#include <algorithm>

namespace orvobox {

int TRealList::AddReal(double Value)
{
    m_items.push_back(Value);
    return static_cast<int>(m_items.size()) - 1;
}

double TRealList::GetReal(int Index) const
{
    if (Index < 0 || Index >= static_cast<int>(m_items.size()))
        throw ERangeError("RealList : Index out of bounds");
    return m_items[static_cast<size_t>(Index)];
}

void TRealList::ClearAll()
{
    m_items.clear();
}

// The step's length in cm is formed first: 1 exactly for 10 mm sensors, so a 32-sensor plate of
// 10 mm gives X - 15.5 to the last bit, as its stored comparisons were computed.
double PlateCentreX(double Pitch, int Count, double X)
{
    return (X - (Count - 1) * 0.5) * (Pitch * 0.1);
}

double PlateCentreY(double Pitch, int Count, double Y)
{
    return -(Y - (Count - 1) * 0.5) * (Pitch * 0.1);
}

void ReplaceChar(QString& S, QChar Find, QChar Replace)
{
    S.replace(Find, Replace);
}

void Interpolate2x(const uint8_t* Src, uint8_t* Dst, uint16_t Columns, uint16_t Rows)
{
    if (Columns == 0 || Rows == 0) return;
    const int C = Columns, R = Rows;
    const size_t W = size_t(2) * C;
    // Row 2r: the sensors, with the mean of two neighbours between them; the last column is
    // half the last sensor (the value beyond the edge counts as 0).
    auto evenRow = [&](const uint8_t* s, uint8_t* d) {
        for (int c = 0; c + 1 < C; ++c) {
            d[2 * c] = s[c];
            d[2 * c + 1] = uint8_t((s[c] + s[c + 1]) / 2);
        }
        d[W - 2] = s[C - 1];
        d[W - 1] = uint8_t(s[C - 1] / 2);
    };
    for (int r = 0; r < R; ++r) evenRow(Src + size_t(r) * C, Dst + 2 * size_t(r) * W);
    // Row 2r + 1 between two sensor rows: the mean of the two above and below, the mean of the
    // four diagonal sensors between four of them; the last column from the halves of row 2r.
    for (int r = 0; r + 1 < R; ++r) {
        const uint8_t* a = Src + size_t(r) * C;
        const uint8_t* b = a + C;
        const uint8_t* ea = Dst + 2 * size_t(r) * W;   // row 2r, finished
        const uint8_t* eb = ea + 2 * W;                // row 2r + 2, finished
        uint8_t* d = Dst + (2 * size_t(r) + 1) * W;
        for (int c = 0; c + 1 < C; ++c) {
            d[2 * c] = uint8_t((a[c] + b[c]) / 2);
            d[2 * c + 1] = uint8_t((a[c] + a[c + 1] + b[c] + b[c + 1]) / 4);
        }
        d[W - 2] = uint8_t((a[C - 1] + b[C - 1]) / 2);
        d[W - 1] = uint8_t((ea[W - 1] + eb[W - 1]) / 2);
    }
    // The last row: half of the row above at the sensors, a quarter of two of its sensors
    // between them (the value beyond the edge counts as 0).
    const uint8_t* above = Dst + (2 * size_t(R) - 2) * W;
    uint8_t* d = Dst + (2 * size_t(R) - 1) * W;
    for (size_t c = 0; c < W; c += 2) d[c] = uint8_t(above[c] / 2);
    for (size_t c = 1; c + 1 < W; c += 2) d[c] = uint8_t((above[c - 1] + above[c + 1]) / 4);
    d[W - 1] = uint8_t(above[W - 2] / 4);
}

void ApplyThreshold(uint8_t* Buffer, int Count, uint8_t Threshold)
{
    for (int i = 0; i < Count; ++i)
        if (Buffer[i] < Threshold) Buffer[i] = 0;
}

bool EnoughAbove(const uint8_t* Data, int Count, uint8_t Threshold, uint8_t Needed)
{
    if (Needed == 0) return true;
    int seen = 0;
    for (int i = Count - 1; i >= 1; --i) {
        if (Data[i] > Threshold && ++seen >= Needed) return true;
    }
    return false;
}

void ImageMax(const uint8_t* Data, int Count, uint8_t& Max, int32_t& Index)
{
    Max = 0;
    Index = 0;
    for (int i = 0; i < Count; ++i)
        if (Data[i] > Max) {
            Max = Data[i];
            Index = i;
        }
}

void AverageFrames(const uint8_t* Src, uint8_t* Dst, int FrameSize, int N)
{
    if (N <= 0) return;
    for (int i = 0; i < FrameSize; ++i) {
        uint32_t sum = 0;
        for (int k = 0; k < N; ++k) sum += Src[i + static_cast<size_t>(k) * FrameSize];
        Dst[i] = static_cast<uint8_t>(sum / static_cast<uint32_t>(N));
    }
}

int MaxOfFrames(const uint8_t* Src, uint8_t* Dst, int FrameSize, int N)
{
    if (N <= 0) return FrameSize;
    std::copy(Src, Src + FrameSize, Dst);
    // Frame by frame: a linear walk through memory.
    for (int k = 1; k < N; ++k) {
        const uint8_t* f = Src + static_cast<size_t>(k) * FrameSize;
        for (int i = 0; i < FrameSize; ++i) Dst[i] = std::max(Dst[i], f[i]);
    }
    return FrameSize;
}

void RotateImageRight(const uint8_t* Src, uint8_t* Dst, uint8_t Columns, uint8_t Rows)
{
    if (Rows == 0) return;
    const int n = Columns * Rows;
    for (int k = 0; k < n; ++k) Dst[(Columns - 1 - k / Rows) + Columns * (k % Rows)] = Src[k];
}

void RotateImageLeft(const uint8_t* Src, uint8_t* Dst, uint8_t Columns, uint8_t Rows)
{
    if (Rows == 0) return;
    const int n = Columns * Rows;
    for (int k = 0; k < n; ++k) Dst[(k / Rows) + Columns * (Rows - 1 - k % Rows)] = Src[k];
}

namespace {

// Keeps the mouse cursor inside a rectangle by pulling it back on every move.
class CursorClip : public QObject {
public:
    QRect rect;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::HoverMove) {
            const QPoint p = QCursor::pos();
            const QPoint q(std::clamp(p.x(), rect.left(), rect.left() + rect.width()),
                           std::clamp(p.y(), rect.top(), rect.top() + rect.height()));
            if (q != p) QCursor::setPos(q);
        }
        return QObject::eventFilter(o, e);
    }
};

QPointer<CursorClip>& cursorClip()
{
    static QPointer<CursorClip> clip;
    return clip;
}

} // namespace

void ClipCursorTo(int left, int top, int width, int height)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    auto& clip = cursorClip();
    if (!clip) {
        clip = new CursorClip;
        clip->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(clip);
    }
    clip->rect = QRect(left, top, std::max(0, width), std::max(0, height));
}

void ReleaseCursorClip()
{
    auto& clip = cursorClip();
    if (clip) {
        QCoreApplication::instance()->removeEventFilter(clip);
        delete clip.data();
    }
}

} // namespace orvobox
