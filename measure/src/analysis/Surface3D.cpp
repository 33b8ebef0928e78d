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

void drawSurface3D(QPainter& p, const QSize& size, const Surface3D& s, const View3D& v)
{
    p.fillRect(QRect(QPoint(0, 0), size), v.background);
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
    auto point = [&](int x, int z) {
        const double y = std::min(s.yValue(x, z), vmax);
        const double fz = nz > 1 ? double(z - 1) / (nz - 1) : 0.0;  // 0 front .. 1 back
        const double fx = nx > 1 ? double(x - 1) / (nx - 1) : 0.0;
        return QPointF(margin + fx * gridW + fz * depth, base - fz * depth - y / vmax * reliefH);
    };
    auto point0 = [&](int x, int z) {
        const double fz = nz > 1 ? double(z - 1) / (nz - 1) : 0.0;
        const double fx = nx > 1 ? double(x - 1) / (nx - 1) : 0.0;
        return QPointF(margin + fx * gridW + fz * depth, base - fz * depth);
    };
    auto colourOf = [&](double y) { return v.colour ? v.colour(paletteEntry3D(y)) : QColor(Qt::gray); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Solid: the flat floor in one piece first. A flat cell hides nothing and nothing in front of
    // it reaches behind it on screen, so only the raised cells are drawn one by one.
    if (!v.wire) {
        const QColor floor = colourOf(0);
        p.setPen(QPen(floor.darker(115), 1));
        p.setBrush(floor);
        p.drawPolygon(QPolygonF() << point0(1, 1) << point0(nx, 1) << point0(nx, nz) << point0(1, nz));
    }
    // Heights and projected corners of the whole grid, once.
    QVector<double> h(size_t((nx + 1) * (nz + 1)), 0.0);
    QVector<QPointF> at(size_t((nx + 1) * (nz + 1)));
    for (int z = 1; z <= nz; ++z)
        for (int x = 1; x <= nx; ++x) {
            h[z * (nx + 1) + x] = s.yValue(x, z);
            at[z * (nx + 1) + x] = point(x, z);
        }
    // Pens and brushes of the palette, set only when the colour changes.
    std::array<QPen, 10> pens;
    std::array<QBrush, 10> brushes;
    for (size_t i = 0; i < kLevels3D.size(); ++i) {
        const QColor c = v.colour ? v.colour(kEntries3D[i]) : QColor(Qt::gray);
        pens[i] = v.wire ? QPen(c, 1) : QPen(c.darker(115), 1);
        brushes[i] = v.wire ? QBrush(Qt::NoBrush) : QBrush(c);
    }
    auto levelIndex = [](double y) {
        for (size_t i = 0; i < kLevels3D.size(); ++i)
            if (kLevels3D[i] > y) return int(i);
        return int(kLevels3D.size()) - 1;
    };
    int current = -1;
    // Back row first; along a row from left to right.
    QPointF cell[4];
    for (int z = nz - 1; z >= 1; --z) {
        for (int x = 1; x < nx; ++x) {
            const int k = z * (nx + 1) + x;
            const int k2 = k + nx + 1;
            const double sum = h[k] + h[k + 1] + h[k2 + 1] + h[k2];
            if (!v.wire && sum == 0) continue;
            cell[0] = at[k];
            cell[1] = at[k + 1];
            cell[2] = at[k2 + 1];
            cell[3] = at[k2];
            const int li = levelIndex(sum / 4);
            if (li != current) {
                p.setPen(pens[li]);
                p.setBrush(brushes[li]);
                current = li;
            }
            p.drawPolygon(cell, 4);
        }
    }
    p.restore();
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
