// A small drawing surface over a QImage with the geometry of the Windows drawing calls the
// rendering code was designed around:
//  - rectangles and ellipses cover left..right-1 and top..bottom-1 (right and bottom excluded),
//    outlined with the pen and filled with the brush;
//  - lines run from the current position up to, but not including, the end point;
//  - text is placed by an alignment (left/right/centre, top/bottom/baseline) and drawn with an
//    opaque or transparent background.
// Shapes and lines are written straight into the image's scanlines; text and pictures go
// through a QPainter opened on first use.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace orvobox::draw {

// Text alignment flags (the values of the Windows SetTextAlign flags).
enum TextAlign : int {
    TA_LEFT = 0, TA_TOP = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24,
};

// A pre-computed shape (rectangle or ellipse of a given size) for stamping many cells.
struct Stamp {
    int w = 0, h = 0;
    std::vector<int> x0, x1;    // per row: covered span [x0, x1) (x0 == x1: empty row)
    std::vector<uint8_t> mask;  // per pixel: 0 outside, 1 brush, 2 pen (outline)
    static Stamp rectangle(int w, int h);
    static Stamp ellipse(int w, int h);
};

// The font standing in for the system's variable-pitch ANSI font.
QFont ansiVarFont();

class GdiCanvas {
public:
    // The image must be Format_RGB32 or Format_ARGB32(_Premultiplied) and stay alive.
    explicit GdiCanvas(QImage& image);
    // A canvas scale times finer than its coordinates: every coordinate is a block of scale x
    // scale pixels of the image (which is scale times the canvas's width and height), and text is
    // drawn with a font scale times larger, so that it stays sharp on paper.
    GdiCanvas(QImage& image, int scale);
    ~GdiCanvas();
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    int width() const { return m_w; }
    int height() const { return m_h; }

    // Colours are 0xAARRGGBB (use rgb32() of the colour table).
    void fill(uint32_t color);
    void fillRect(int left, int top, int right, int bottom, uint32_t color);
    void rectangle(int left, int top, int right, int bottom, uint32_t pen, uint32_t brush, bool filled = true);
    void ellipse(int left, int top, int right, int bottom, uint32_t pen, uint32_t brush, bool filled = true);
    void stamp(int left, int top, const Stamp& s, uint32_t pen, uint32_t brush);
    void setPixel(int x, int y, uint32_t color);
    uint32_t pixel(int x, int y) const;

    enum class PenStyle { Solid, Dot };
    void setPen(uint32_t color, PenStyle style = PenStyle::Solid);
    void moveTo(int x, int y);
    void lineTo(int x, int y);
    QPoint currentPosition() const { return {m_cx, m_cy}; }

    void setFont(const QFont& font);
    void setTextColor(uint32_t color) { m_textColor = color; }
    void setBkColor(uint32_t color) { m_bkColor = color; }
    void setBkOpaque(bool opaque) { m_bkOpaque = opaque; }
    void setTextAlign(int align) { m_align = align; }
    // Writes text at (x, y) by the alignment; returns its box.
    QRect textOut(int x, int y, const QString& text);
    // Writes one line centred horizontally and vertically in the box.
    void drawTextCentered(const QRect& box, const QString& text);
    QSize textSize(const QString& text);
    int textWidth(const QString& text);

    void drawImage(int x, int y, const QImage& image);

    // Logical (0, 0) is at this point of the image's top-left corner subtracted: a canvas over a part
    // of a larger surface passes that part's top-left corner.
    void setOrigin(QPoint origin) { m_ox = origin.x(); m_oy = origin.y(); }

    // Ends the painter (if one was opened) so the image can be used.
    void finish();

private:
    QPainter& painter();
    const QFontMetrics& metrics();
    void drawTextPixels(int left, int top, const QString& text);
    void hline(int y, int x0, int x1, uint32_t color); // [x0, x1)
    void plot(int x, int y, uint32_t color) {
        if (unsigned(x) >= unsigned(m_w) || unsigned(y) >= unsigned(m_h)) return;
        if (m_scale == 1) {
            m_bits[y * m_stride + x] = color;
            return;
        }
        for (int dy = 0; dy < m_scale; ++dy)
            std::fill_n(m_bits + size_t(y * m_scale + dy) * m_stride + size_t(x) * m_scale, m_scale, color);
    }

    QImage& m_image;
    uint32_t* m_bits = nullptr;
    int m_stride = 0; // in pixels
    int m_w = 0, m_h = 0; // in coordinates (the image's size divided by the scale)
    int m_scale = 1;
    uint32_t m_pen = 0xFF000000u;
    PenStyle m_penStyle = PenStyle::Solid;
    int m_cx = 0, m_cy = 0;
    int m_ox = 0, m_oy = 0;
    QFont m_font;
    std::optional<QFontMetrics> m_metrics;
    QString m_fontKey;
    uint32_t m_textColor = 0xFF000000u, m_bkColor = 0xFFFFFFFFu;
    bool m_bkOpaque = true;
    int m_align = TA_LEFT | TA_TOP;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace orvobox::draw
