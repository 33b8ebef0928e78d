#include "analysis/Surface3D.h"

#include "acq/Util.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace orvobox::analysis {

int paletteEntry3D(double y)
{
    for (size_t k = 0; k < kLevels3D.size(); ++k)
        if (kLevels3D[k] > y) return kEntries3D[k];
    return kEntries3D.back();
}

void Surface3D::setImage(const uint8_t* image, int columns, int rows)
{
    if (!image || columns <= 0 || rows <= 0 || columns > 0x7FFF || rows > 0x7FFF) {
        c2 = r2 = 0;
        buffer.clear();
        return;
    }
    c2 = 2 * columns;
    r2 = 2 * rows;
    buffer.fill(0, c2 * r2);
    Interpolate2x(image, buffer.data(), uint16_t(columns), uint16_t(rows));
}

double Surface3D::yValue(int x, int z) const
{
    if (empty() || x < 1 || x > c2 - 1 || z < 0 || z > r2 - 1) return 0;
    const uint8_t v = buffer[z * c2 + (c2 - x)];
    return v > threshold ? double(v) : 0.0;
}

namespace {

// Where the relief is drawn: a painter (vectors for SVG and EMF), or the pixels of an image.
// Both receive the same background and the same polygons in the same order.
class PainterSink {
public:
    explicit PainterSink(QPainter& p) : m_p(p) {}
    void background(const QSize& size, const QColor& c) { m_p.fillRect(QRect(QPoint(0, 0), size), c); }
    void begin() { m_p.save(); m_p.setRenderHint(QPainter::Antialiasing, false); }
    void end() { m_p.restore(); }
    // A polygon outlined with pen; filled with brush unless it is invalid.
    void polygon(const QPointF* pts, int n, const QColor& pen, const QColor& brush)
    {
        if (pen != m_pen || !m_hasPen) {
            m_p.setPen(QPen(pen, 1));
            m_pen = pen;
            m_hasPen = true;
        }
        if (brush != m_brush || !m_hasBrush) {
            m_p.setBrush(brush.isValid() ? QBrush(brush) : QBrush(Qt::NoBrush));
            m_brush = brush;
            m_hasBrush = true;
        }
        m_p.drawPolygon(pts, n);
    }

private:
    QPainter& m_p;
    QColor m_pen, m_brush;
    bool m_hasPen = false, m_hasBrush = false;
};

// Straight into 32-bit pixels, as the painter draws without antialiasing: a pixel is filled
// when its centre lies inside the polygon (odd-even rule); outlines are one-pixel lines.
class RasterSink {
public:
    explicit RasterSink(QImage& img)
        : m_bits(reinterpret_cast<uint32_t*>(img.bits())), m_stride(int(img.bytesPerLine() / 4)), m_w(img.width()),
          m_h(img.height())
    {
    }
    void background(const QSize&, const QColor& c)
    {
        const uint32_t v = c.rgb();
        for (int y = 0; y < m_h; ++y) std::fill_n(m_bits + size_t(y) * m_stride, m_w, v);
    }
    void begin() {}
    void end() {}
    void polygon(const QPointF* pts, int n, const QColor& pen, const QColor& brush)
    {
        if (brush.isValid()) fill(pts, n, brush.rgb());
        const uint32_t line = pen.rgb();
        for (int i = 0; i < n; ++i) segment(pts[i], pts[(i + 1) % n], line);
    }

private:
    void fill(const QPointF* pts, int n, uint32_t colour)
    {
        double top = pts[0].y(), bottom = pts[0].y();
        for (int i = 1; i < n; ++i) {
            top = std::min(top, pts[i].y());
            bottom = std::max(bottom, pts[i].y());
        }
        const int y0 = std::max(0, int(std::ceil(top - 0.5)));
        const int y1 = std::min(m_h - 1, int(std::ceil(bottom - 0.5)) - 1);
        double xs[8];
        for (int y = y0; y <= y1; ++y) {
            const double cy = y + 0.5;
            int k = 0;
            for (int i = 0; i < n && k < 8; ++i) {
                const QPointF& a = pts[i];
                const QPointF& b = pts[(i + 1) % n];
                // Half-open in y so that a vertex shared by two edges counts once.
                if ((a.y() <= cy) == (b.y() <= cy)) continue;
                xs[k++] = a.x() + (cy - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            }
            std::sort(xs, xs + k);
            uint32_t* row = m_bits + size_t(y) * m_stride;
            for (int i = 0; i + 1 < k; i += 2) {
                const int xa = std::max(0, int(std::ceil(xs[i] - 0.5)));
                const int xb = std::min(m_w - 1, int(std::ceil(xs[i + 1] - 0.5)) - 1);
                if (xb >= xa) std::fill(row + xa, row + xb + 1, colour);
            }
        }
    }
    // Along the major axis, one pixel per pixel centre the segment passes; the other
    // coordinate taken at that centre.
    void segment(QPointF a, QPointF b, uint32_t colour)
    {
        const double dx = b.x() - a.x(), dy = b.y() - a.y();
        const bool flat = std::fabs(dx) >= std::fabs(dy);
        if (flat ? dx < 0 : dy < 0) std::swap(a, b);
        const double from = flat ? a.x() : a.y(), to = flat ? b.x() : b.y();
        const double slope = flat ? (dx == 0 ? 0 : dy / dx) : dx / dy;
        const double other = flat ? a.y() : a.x();
        int first = int(std::ceil(from - 0.5)), last = int(std::ceil(to - 0.5)) - 1;
        if (last < first) last = first;  // a short segment still lights its pixel
        for (int i = first; i <= last; ++i) {
            const int j = int(std::floor(other + (i + 0.5 - from) * slope));
            const int x = flat ? i : j, y = flat ? j : i;
            if (x >= 0 && x < m_w && y >= 0 && y < m_h) m_bits[size_t(y) * m_stride + x] = colour;
        }
    }

    uint32_t* m_bits;
    int m_stride, m_w, m_h;
};

// The one drawing of the relief, into either sink.
template <class Sink>
void paintSurface3D(Sink& out, const QSize& size, const Surface3D& s, const View3D& v)
{
    out.background(size, v.background);
    if (s.empty() || size.width() < 8 || size.height() < 8) return;
    const int nx = s.c2 - 1;  // grid points 1..c2 - 1
    const int nz = s.r2 - 1;
    const double margin = 10;
    const double W = size.width() - 2 * margin;
    const double H = size.height() - 2 * margin;
    // The depth vector at full depth takes half the smaller side, at 45 degrees.
    const double depth = std::min(W, H) * 0.5 * std::clamp(v.depthPercent, 1, 100) / 100.0;
    const double gridW = std::max(1.0, W - depth);
    const double reliefH = std::max(1.0, (H - depth) * 0.7);
    const double base = margin + H;
    const double vmax = v.verticalMax > 0 ? v.verticalMax : 1;
    auto point0 = [&](int x, int z) {
        const double fz = nz > 1 ? double(z - 1) / (nz - 1) : 0.0;
        const double fx = nx > 1 ? double(x - 1) / (nx - 1) : 0.0;
        return QPointF(margin + fx * gridW + fz * depth, base - fz * depth);
    };
    out.begin();
    // Solid: the flat floor in one piece first. A flat cell hides nothing and nothing in front of
    // it reaches behind it on screen, so only the raised cells are drawn one by one.
    if (!v.wire) {
        const QColor floor = v.colour ? v.colour(paletteEntry3D(0)) : QColor(Qt::gray);
        const QPointF corners[4] = {point0(1, 1), point0(nx, 1), point0(nx, nz), point0(1, nz)};
        out.polygon(corners, 4, floor.darker(115), floor);
    }
    // Heights and projected corners of the whole grid, once.
    const int stride = nx + 1;
    QVector<double> h(size_t(stride * (nz + 1)), 0.0);
    QVector<QPointF> at(size_t(stride * (nz + 1)));
    for (int z = 1; z <= nz; ++z)
        for (int x = 1; x <= nx; ++x) {
            const double y = s.yValue(x, z);
            h[z * stride + x] = y;
            QPointF p0 = point0(x, z);
            p0.ry() -= std::min(y, vmax) / vmax * reliefH;
            at[z * stride + x] = p0;
        }
    // Pens and brushes of the palette.
    std::array<QColor, 10> pens;
    std::array<QColor, 10> brushes;
    for (size_t i = 0; i < kLevels3D.size(); ++i) {
        const QColor c = v.colour ? v.colour(kEntries3D[i]) : QColor(Qt::gray);
        pens[i] = v.wire ? c : c.darker(115);
        brushes[i] = v.wire ? QColor() : c;
    }
    auto levelIndex = [](double y) {
        for (size_t i = 0; i < kLevels3D.size(); ++i)
            if (kLevels3D[i] > y) return int(i);
        return int(kLevels3D.size()) - 1;
    };
    // Back row first; along a row from left to right.
    QPointF cell[4];
    for (int z = nz - 1; z >= 1; --z) {
        for (int x = 1; x < nx; ++x) {
            const int k = z * stride + x;
            const int k2 = k + stride;
            const double sum = h[k] + h[k + 1] + h[k2 + 1] + h[k2];
            if (!v.wire && sum == 0) continue;
            cell[0] = at[k];
            cell[1] = at[k + 1];
            cell[2] = at[k2 + 1];
            cell[3] = at[k2];
            const int li = levelIndex(sum / 4);
            out.polygon(cell, 4, pens[li], brushes[li]);
        }
    }
    out.end();
}

} // namespace

void drawSurface3D(QPainter& p, const QSize& size, const Surface3D& s, const View3D& v)
{
    PainterSink sink(p);
    paintSurface3D(sink, size, s, v);
}

QImage surface3DImage(const QSize& size, const Surface3D& s, const View3D& v)
{
    if (size.isEmpty()) return {};
    QImage img(size, QImage::Format_RGB32);
    if (img.isNull()) return img;
    RasterSink sink(img);
    paintSurface3D(sink, size, s, v);
    return img;
}

Frames3D Frames3D::of(int kind, int nbImages, int side)
{
    Frames3D f;
    f.kind = kind;
    f.side = side;
    if (kind == 1) {
        const int h = nbImages / 2;
        f.count = h;
        if (side == 1) {
            f.first = 0;
            f.last = h - 1;
            f.global = nbImages;
        } else {
            f.first = h;
            f.last = nbImages - 1;
            f.global = nbImages + 1;
        }
        f.shown = f.first;
    } else if (kind == 2) {
        f.count = nbImages;
        f.first = 0;
        f.last = nbImages - 1;
        f.global = nbImages;
        f.shown = 0;
    }
    return f;
}

void Frames3D::next()
{
    if (shown == last) shown = global;
    else if (shown == global) shown = first;
    else ++shown;
}

void Frames3D::prior()
{
    if (shown == first) shown = global;
    else if (shown == global) shown = last;
    else --shown;
}

QString Frames3D::counter() const
{
    if (kind == 2) return QStringLiteral("%1/%2").arg(shown).arg(count);
    if (kind != 1) return {};
    if (shown == global) return QStringLiteral("G/%1").arg(count);
    return QStringLiteral("%1/%2").arg(side == 1 ? shown : shown - count).arg(count);
}

} // namespace orvobox::analysis
