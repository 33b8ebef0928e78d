/*
 * Draws shapes, lines and text into the 32-bit pixels of a QImage, with right and bottom edges
 * excluded and each logical pixel a block of scale x scale image pixels. Shapes are kept as
 * Stamps, which hold covered spans per row and a mask whose outline comes from withOutline. They
 * are written through hline and plot after the canvas origin is subtracted. Text is rendered once
 * per font and string into a cached pixel set and then plotted. The QPainter is opened lazily, and
 * drawTextPixels ends it before writing.
 */
#include "draw/GdiCanvas.h"

#include <QFontMetrics>
#include <QHash>
#include <algorithm>
#include <cstdlib>

namespace orvobox::draw {

QFont ansiVarFont() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

namespace {

// Marks a covered pixel 2 when any 4-neighbour is uncovered, else 1; rows outside the box count as
// uncovered, so every covered pixel of the top and bottom rows is outline. In a 3x3 rectangle only
// the centre gets 1.
Stamp withOutline(Stamp s) {
    // Outline: covered pixels with an uncovered 4-neighbour (or on the box edge).
    s.mask.assign(size_t(s.w) * s.h, 0);
    auto covered = [&](int x, int y) {
        return y >= 0 && y < s.h && x >= s.x0[y] && x < s.x1[y];
    };
    for (int y = 0; y < s.h; ++y)
        for (int x = s.x0[y]; x < s.x1[y]; ++x) {
            const bool edge = !covered(x - 1, y) || !covered(x + 1, y) || !covered(x, y - 1) || !covered(x, y + 1);
            s.mask[size_t(y) * s.w + x] = edge ? 2 : 1;
        }
    return s;
}

// The pixels of a text in a font, relative to the text box's top-left corner. Text is drawn without
// antialiasing, so a text is a set of pixels; keeping them spares a painter for every number of the
// numeric and iso views.
struct TextPixels {
    int width = 0;
    std::vector<QPoint> points;
};

// On a miss, draws the text in white on a transparent image with a 4-pixel margin all round, so
// pixels that overhang the advance are still caught, and stores points relative to the text box
// (possibly negative). The key is fontKey + text, so callers must pass a key that identifies the
// font.
const TextPixels& textPixels(const QFont& font, const QString& fontKey, const QFontMetrics& fm, const QString& text) {
    static QHash<QString, TextPixels> cache;
    const QString key = fontKey + text;
    auto it = cache.constFind(key);
    if (it != cache.constEnd()) return *it;
    // The whole cache is dropped at once past 4096 entries instead of evicting single entries.
    if (cache.size() > 4096) cache.clear();
    constexpr int margin = 4;
    const int w = fm.horizontalAdvance(text) + 2 * margin, h = fm.height() + 2 * margin;
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, false);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(margin, margin + fm.ascent(), text);
    }
    TextPixels tp;
    // The width is the advance alone, without margin or overhang.
    tp.width = fm.horizontalAdvance(text);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(line[x]) >= 128) tp.points.emplace_back(x - margin, y - margin);
    }
    return *cache.insert(key, std::move(tp));
}

} // namespace

Stamp Stamp::rectangle(int w, int h) {
    Stamp s;
    s.w = std::max(w, 0);
    s.h = std::max(h, 0);
    s.x0.assign(s.h, 0);
    s.x1.assign(s.h, s.w);
    return withOutline(std::move(s));
}

// Covers the pixels whose centres lie inside the inscribed ellipse. For w=5, h=3 (rx=2.5, ry=1.5),
// row 0 has dy²≈0.444; column 0 gives 0.64+0.444>1, column 1 gives 0.16+0.444<1, so row 0 spans
// [1, 4).
Stamp Stamp::ellipse(int w, int h) {
    Stamp s;
    s.w = std::max(w, 0);
    s.h = std::max(h, 0);
    s.x0.assign(s.h, 0);
    s.x1.assign(s.h, 0);
    if (s.w == 0 || s.h == 0) return withOutline(std::move(s));
    const double rx = s.w / 2.0, ry = s.h / 2.0;
    for (int y = 0; y < s.h; ++y) {
        const double dy = (y + 0.5 - ry) / ry;
        int first = -1, last = -1;
        for (int x = 0; x < s.w; ++x) {
            const double dx = (x + 0.5 - rx) / rx;
            if (dx * dx + dy * dy <= 1.0 + 1e-9) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first < 0) {
            // Keep every row of the box covered, so thin ellipses stay connected.
            first = int(rx - 0.5);
            last = first;
        }
        s.x0[y] = first;
        s.x1[y] = last + 1;
    }
    return withOutline(std::move(s));
}

GdiCanvas::GdiCanvas(QImage& image) : GdiCanvas(image, 1) {}

// The logical size is the image size divided by the clamped scale, truncated; the stride is
// counted in 32-bit pixels.
GdiCanvas::GdiCanvas(QImage& image, int scale) : m_image(image) {
    m_scale = std::clamp(scale, 1, 16);
    m_w = image.width() / m_scale;
    m_h = image.height() / m_scale;
    m_bits = reinterpret_cast<uint32_t*>(image.bits());
    m_stride = image.bytesPerLine() / 4;
    m_font = ansiVarFont();
}

GdiCanvas::~GdiCanvas() { finish(); }

void GdiCanvas::finish() {
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

QPainter& GdiCanvas::painter() {
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_image);
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setRenderHint(QPainter::TextAntialiasing, false);
        m_painter->setFont(m_font);
        m_painter->scale(m_scale, m_scale);
    }
    return *m_painter;
}

// Takes coordinates with the origin already subtracted; clips x to the canvas and fills the span
// in each of the scale image rows of row y. The unsigned cast rejects negative y and y >= m_h in
// one test.
void GdiCanvas::hline(int y, int x0, int x1, uint32_t color) {
    if (unsigned(y) >= unsigned(m_h)) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_w);
    if (x0 >= x1) return;
    for (int dy = 0; dy < m_scale; ++dy) {
        uint32_t* row = m_bits + size_t(y * m_scale + dy) * m_stride;
        std::fill(row + size_t(x0) * m_scale, row + size_t(x1) * m_scale, color);
    }
}

void GdiCanvas::fill(uint32_t color) {
    for (int y = 0; y < m_h; ++y) hline(y, 0, m_w, color);
}

void GdiCanvas::fillRect(int left, int top, int right, int bottom, uint32_t color) {
    left -= m_ox; right -= m_ox; top -= m_oy; bottom -= m_oy;
    top = std::max(top, 0);
    bottom = std::min(bottom, m_h);
    for (int y = top; y < bottom; ++y) hline(y, left, right, color);
}

// A box under one pixel wide or high draws nothing. The fill goes first so the outline overwrites
// its edges: rectangle(10, 10, 13, 12) covers columns 10..12 of rows 10..11.
void GdiCanvas::rectangle(int left, int top, int right, int bottom, uint32_t pen, uint32_t brush, bool filled) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    if (right - left < 1 || bottom - top < 1) return;
    if (filled) fillRect(left, top, right, bottom, brush);
    // fillRect subtracts the origin itself, so it is subtracted here only after the fill.
    left -= m_ox; right -= m_ox; top -= m_oy; bottom -= m_oy;
    hline(top, left, right, pen);
    hline(bottom - 1, left, right, pen);
    for (int y = top; y < bottom; ++y) {
        plot(left, y, pen);
        plot(right - 1, y, pen);
    }
}

// Unfilled, only the mask's outline pixels are plotted and the inside is left as it was.
void GdiCanvas::ellipse(int left, int top, int right, int bottom, uint32_t pen, uint32_t brush, bool filled) {
    if (right < left) std::swap(left, right);
    if (bottom < top) std::swap(top, bottom);
    const Stamp s = Stamp::ellipse(right - left, bottom - top);
    if (filled) {
        stamp(left, top, s, pen, brush);
        return;
    }
    for (int y = 0; y < s.h; ++y)
        for (int x = s.x0[y]; x < s.x1[y]; ++x)
            if (s.mask[size_t(y) * s.w + x] == 2) plot(left - m_ox + x, top - m_oy + y, pen);
}

// With pen equal to brush the mask makes no difference, so whole spans go through hline; otherwise
// each pixel takes the colour its mask entry picks.
void GdiCanvas::stamp(int left, int top, const Stamp& s, uint32_t pen, uint32_t brush) {
    left -= m_ox;
    top -= m_oy;
    if (pen == brush) {
        for (int y = 0; y < s.h; ++y) hline(top + y, left + s.x0[y], left + s.x1[y], brush);
        return;
    }
    for (int y = 0; y < s.h; ++y) {
        const int py = top + y;
        if (unsigned(py) >= unsigned(m_h)) continue;
        const uint8_t* m = s.mask.data() + size_t(y) * s.w;
        for (int x = s.x0[y]; x < s.x1[y]; ++x) plot(left + x, py, m[x] == 2 ? pen : brush);
    }
}

void GdiCanvas::setPixel(int x, int y, uint32_t color) { plot(x - m_ox, y - m_oy, color); }

uint32_t GdiCanvas::pixel(int x, int y) const {
    x -= m_ox;
    y -= m_oy;
    if (unsigned(x) < unsigned(m_w) && unsigned(y) < unsigned(m_h))
        return m_bits[size_t(y) * m_scale * m_stride + size_t(x) * m_scale];
    return 0;
}

void GdiCanvas::setPen(uint32_t color, PenStyle style) {
    m_pen = color;
    m_penStyle = style;
}

void GdiCanvas::moveTo(int x, int y) {
    m_cx = x;
    m_cy = y;
}

// The dot pattern restarts with every call, so each segment of a polyline begins with three drawn
// pixels. The new current position is the end point as given, before the origin is subtracted.
void GdiCanvas::lineTo(int x, int y) {
    // Bresenham from the current position, the end point excluded.
    int x0 = m_cx - m_ox, y0 = m_cy - m_oy;
    const int ex = x - m_ox, ey = y - m_oy;
    const int dx = std::abs(ex - x0), sx = x0 < ex ? 1 : -1;
    const int dy = -std::abs(ey - y0), sy = y0 < ey ? 1 : -1;
    int err = dx + dy;
    int n = 0;
    while (!(x0 == ex && y0 == ey)) {
        // Dotted pen: three pixels on, three off; the gaps are left as they are.
        if (m_penStyle == PenStyle::Solid || (n / 3) % 2 == 0) plot(x0, y0, m_pen);
        ++n;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
    m_cx = x;
    m_cy = y;
}

const QFontMetrics& GdiCanvas::metrics() {
    if (!m_metrics) m_metrics.emplace(m_font);
    return *m_metrics;
}

// An equal font keeps metrics and cache key; another one clears both, and the key is rebuilt at
// the next text call.
void GdiCanvas::setFont(const QFont& font) {
    if (font == m_font) return;
    m_font = font;
    m_metrics.reset();
    m_fontKey.clear();
    if (m_painter) m_painter->setFont(font);
}

int GdiCanvas::textWidth(const QString& text) {
    if (m_fontKey.isEmpty()) m_fontKey = m_font.key() + QChar(0x1F);
    return textPixels(m_font, m_fontKey, metrics(), text).width;
}

QSize GdiCanvas::textSize(const QString& text) { return {textWidth(text), metrics().height()}; }

QRect GdiCanvas::textOut(int x, int y, const QString& text) {
    const QFontMetrics& fm = metrics();
    const int w = textWidth(text);
    const int h = fm.height();
    int left = x;
    // TA_CENTER (6) holds the TA_RIGHT bit (2), so centre is tested with the whole mask before
    // right; TA_BASELINE (24) holds TA_BOTTOM (8) likewise. Centred at x=100 with width 30, the
    // text starts at 85.
    if ((m_align & TA_CENTER) == TA_CENTER) left = x - w / 2;
    else if (m_align & TA_RIGHT) left = x - w;
    int top = y;
    if ((m_align & TA_BASELINE) == TA_BASELINE) top = y - fm.ascent();
    else if (m_align & TA_BOTTOM) top = y - h;
    const QRect box(left, top, w, h);
    // Empty text gives a zero-width box and draws nothing, not even the background.
    if (text.isEmpty()) return box;
    if (m_bkOpaque) fillRect(box.left(), box.top(), box.left() + w, box.top() + h, m_bkColor);
    drawTextPixels(left, top, text);
    return box;
}

void GdiCanvas::drawTextCentered(const QRect& box, const QString& text) {
    const int w = textWidth(text);
    const int h = metrics().height();
    const int left = box.left() + (box.width() - w) / 2;
    const int top = box.top() + (box.height() - h) / 2;
    if (m_bkOpaque) fillRect(left, top, left + w, top + h, m_bkColor);
    drawTextPixels(left, top, text);
}

void GdiCanvas::drawTextPixels(int left, int top, const QString& text) {
    if (m_painter) m_painter->end(), m_painter.reset(); // keep the painter's and our writes in order
    if (m_fontKey.isEmpty()) m_fontKey = m_font.key() + QChar(0x1F);
    const int x0 = left - m_ox, y0 = top - m_oy;
    if (m_scale == 1) {
        const TextPixels& tp = textPixels(m_font, m_fontKey, metrics(), text);
        for (const QPoint& p : tp.points) plot(x0 + p.x(), y0 + p.y(), m_textColor);
        return;
    }
    // The same text in a font scale times larger, written into the image's own pixels.
    QFont fine = m_font;
    // Pixel-sized fonts stay in pixels and point-sized ones in points; at scale 3 an 11-pixel font
    // becomes 33 pixels.
    if (m_font.pixelSize() > 0) fine.setPixelSize(m_font.pixelSize() * m_scale);
    else fine.setPointSizeF(m_font.pointSizeF() * m_scale);
    const QString key = fine.key() + QChar(0x1F);
    const QFontMetrics fm(fine);
    const TextPixels& tp = textPixels(fine, key, fm, text);
    // Glyph pixels go straight to image pixels, bypassing plot, with clipping at image resolution;
    // logical x0=10 at scale 3 starts at image x 30.
    const int dx = x0 * m_scale, dy = y0 * m_scale;
    const int dw = m_w * m_scale, dh = m_h * m_scale;
    for (const QPoint& p : tp.points) {
        const int x = dx + p.x(), y = dy + p.y();
        if (unsigned(x) < unsigned(dw) && unsigned(y) < unsigned(dh)) m_bits[size_t(y) * m_stride + x] = m_textColor;
    }
}

// The painter's scaling puts the image at logical coordinates relative to the origin.
void GdiCanvas::drawImage(int x, int y, const QImage& image) {
    if (image.isNull()) return;
    painter().drawImage(x - m_ox, y - m_oy, image);
}

} // namespace orvobox::draw
