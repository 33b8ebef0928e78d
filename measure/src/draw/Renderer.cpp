/*
 * Turns one image of a pressure grid (columns x rows bytes) into a picture in one of several
 * views: stamped cells coloured by pressure level, iso classes, or numbers as a percentage of the
 * image's peak. renderView checks the request, adjusts the options for the view, allocates a
 * surface at the scale and dispatches to drawPressureMap, drawIso or drawValues. Each of these
 * draws its cells, then lets drawOverlays add guides, paths, tool items and markers through a
 * GdiCanvas when Overlays is set, and calls finish last. The level table and the marker icon cache
 * are function-local statics built on first use.
 */
#include "draw/Renderer.h"

#include "acq/Acqui.h"
#include "acq/Util.h"
#include "core/VectorState.h"
#include "draw/Colors.h"
#include "draw/GdiCanvas.h"
#include "draw/IsoLevels.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvobox::draw {

namespace {

// Nearest integer, halves to even (the default rounding mode).
inline int rnd(double v) { return int(std::nearbyint(v)); }

// Largest picture side drawn (a surface of this size is already 1 GB).
constexpr int kMaxSide = 16384;

// Upper bound of each of the 20 pressure levels, in ascending order; LevelTable turns it into a
// lookup from value to level.
constexpr uint8_t kLevelTop[20] = {45,  63,  73,  83,  93,  102, 112, 122, 131, 141,
                                   151, 161, 171, 180, 191, 201, 213, 224, 240, 255};

// Maps every byte to a level: 0 to 0, any other value to 1 plus the index of the first bound not
// below it. With these bounds, 45 gives level 1, 46 gives level 2 and 255 gives level 20. k never
// runs past the end because the last bound is 255.
struct LevelTable {
    uint8_t level[256];
    LevelTable() {
        int k = 0;
        level[0] = 0;
        for (int v = 1; v < 256; ++v) {
            while (v > kLevelTop[k]) ++k;
            level[v] = uint8_t(k + 1);
        }
    }
};
// Built once, on the first call, and shared by pressureLevel and drawPressureMap.
const LevelTable& levels() {
    static const LevelTable t;
    return t;
}

// Clipboard output counts as file output here, so both get the print variants of marker icons and
// the iso text colour used for files.
bool fileMode(const RenderEnv& env) {
    return env.mode == OutputMode::SaveToFile || env.mode == OutputMode::Clipboard;
}

// True when a value of the row exceeds the threshold: side 0 whole row, 1 left half, 2 right half,
// any other side column 0 only.
bool rowLoaded(const uint8_t* img, int columns, int side, int row, uint8_t threshold) {
    // Column range [c0, c1). With 7 columns, side 1 checks columns 0 to 2 and side 2 checks 3 to
    // 6, so the middle column of an odd count goes to the right half.
    int c0 = 0, c1 = columns;
    if (side == 1) c1 = columns / 2;
    else if (side == 2) c0 = columns / 2;
    else if (side != 0) c1 = 1;
    const uint8_t* p = img + size_t(row) * columns;
    for (int c = c0; c < c1; ++c)
        if (p[c] > threshold) return true;
    return false;
}

// Sums only values above threshold in rows [r0, r1) and columns [c0, c1). The sum is 64-bit, so a
// large grid of values up to 255 cannot overflow it.
int64_t zoneLoad(const uint8_t* img, int columns, int r0, int r1, int c0, int c1, uint8_t threshold) {
    int64_t sum = 0;
    for (int r = r0; r < r1; ++r)
        for (int c = c0; c < c1; ++c) {
            const uint8_t v = img[size_t(r) * columns + c];
            if (v > threshold) sum += v;
        }
    return sum;
}

} // namespace

// For the two-half image sets (kind 1) each half is numbered from 1: with 40 images, image 23
// reads 4, or 4/20 with ImageCount. Indexes at or past nbImages read G.
QString imageNumberText(const RenderSource& src, int image, const TDisplayOptions& o) {
    QString text;
    if (src.kind == 1) {
        const int half = src.nbImages / 2;
        if (image >= src.nbImages) text = QStringLiteral("G");
        else if (image < half) text = QString::number(image + 1);
        else text = QString::number(image - half + 1);
        if (o.ImageCount) text += QLatin1Char('/') + QString::number(half);
        if (image < src.nbImages) {
            const bool left = image < half;
            const int number = left ? image + 1 : image - half + 1;
            // marks holds four numbers per half, left half first. The first of the four that
            // equals this image's number appends its phase label.
            for (int j = 0; j < 4; ++j)
                if (src.marks[(left ? 0 : 4) + j] == number) {
                    text += QStringLiteral(" - ") + gaitPhaseLabel(j);
                    break;
                }
        }
    } else {
        text = image >= src.nbImages ? QStringLiteral("G") : QString::number(image + 1);
        if (o.ImageCount) text += QLatin1Char('/') + QString::number(src.nbImages);
    }
    return text;
}

namespace {

void drawOverlays(GdiCanvas& cv, const RenderSource& src, int image, const ToolItems* tools, int style,
                  const RenderEnv& env, const TDisplayOptions& o) {
    // W and H are the canvas size; cw and ch are the size of one grid cell on it, and every
    // overlay position is scaled by them.
    const int W = cv.width(), H = cv.height();
    const int C = src.columns, R = src.rows;
    if (C <= 0 || R <= 0) return;
    const float cw = float(W) / float(C);
    const float ch = float(H) / float(R);
    const bool dynamic = src.kind == 1;
    const uint8_t* img = src.image(image);

    cv.setFont(ansiVarFont());
    cv.setBkColor(rgb32(clBackground));
    cv.setBkOpaque(false);
    cv.setTextAlign(TA_LEFT | TA_TOP);

    // Centre lines.
    if (o.CenterLines) {
        // style picks the guide: 1 is a dotted cross through the middle, 2 a line on the left
        // edge, 3 a frame, 4 a dotted vertical middle line, and 5 a cross through env.repartPoint.
        // Other values draw nothing.
        switch (style) {
        case 1:
            cv.setPen(rgb32(clLines), GdiCanvas::PenStyle::Dot);
            cv.moveTo(W / 2, 0);
            cv.lineTo(W / 2, H);
            cv.moveTo(0, H / 2);
            cv.lineTo(W, H / 2);
            break;
        case 2:
            cv.setPen(rgb32(clLines));
            cv.moveTo(0, 0);
            cv.lineTo(0, H);
            break;
        case 3:
            cv.setPen(rgb32(clLines));
            cv.moveTo(0, 0);
            cv.lineTo(W - 1, 0);
            cv.lineTo(W - 1, H - 1);
            cv.lineTo(0, H - 1);
            cv.lineTo(0, 0);
            break;
        case 4:
            cv.setPen(rgb32(clLines), GdiCanvas::PenStyle::Dot);
            cv.moveTo(W / 2, 0);
            cv.lineTo(W / 2, H);
            break;
        case 5:
            cv.setPen(rgb32(clLines));
            cv.moveTo(env.repartPoint.x(), 0);
            cv.lineTo(env.repartPoint.x(), H);
            cv.moveTo(0, env.repartPoint.y());
            cv.lineTo(W, env.repartPoint.y());
            break;
        default:
            break;
        }
    }

    // Angle lines (15 degrees either side of the plate's middle).
    if (o.AngleLines && !dynamic) {
        cv.setPen(rgb32(clAngleLines));
        // Lines start at the middle column's left edge, at heights of 20 to 80 cells in steps of
        // 10 (times ch). On each side they reach the top edge offset by d, which is y times the
        // slope factor.
        const int x0 = rnd((C / 2) * double(cw));
        for (int n = 2; n <= 8; ++n) {
            const int y = rnd(10.0 * n * ch);
            const int d = rnd(y * 0.2679491937);
            cv.moveTo(x0, y);
            cv.lineTo(x0 + d, 0);
            cv.moveTo(x0, y);
            cv.lineTo(x0 - d, 0);
        }
    }

    // Toe lines and the scale between the feet.
    if (o.ToeLines && !dynamic && img) {
        const uint32_t grey = rgb32(clAngleLines);
        cv.setPen(grey);
        for (int side = 1; side <= 2; ++side) {
            // For each half, finds the lowest row that holds a value above threshold and draws a
            // line under it across that half. A half with no such row gets no line.
            int row = -1;
            for (int r = R - 1; r >= 0; --r)
                if (rowLoaded(img, C, side, r, env.threshold)) { row = r; break; }
            if (row < 0) continue;
            const int y = rnd((row + 1) * double(ch));
            cv.moveTo(side == 1 ? 0 : W / 2, y);
            cv.lineTo(side == 1 ? W / 2 : W, y);
        }
        // An 11-pixel-wide grey bar down the middle, from row (R/4 - 1) * 3 to the bottom. Single
        // digits (n mod 10) count up from the bottom, each placed half a cell above its row.
        cv.rectangle(W / 2 - 5, rnd((R / 4 - 1) * 3 * double(ch)), W / 2 + 6, rnd(R * double(ch)), grey, grey);
        cv.setTextColor(rgb32(clText));
        for (int n = 0; n <= R / 4 + 1; ++n)
            cv.textOut(W / 2 - 3, rnd((R - n - 1) * double(ch) - ch * 0.5), QString::number(n % 10));
    }

    // Converts grid coordinates to the pixel at the centre of that cell: x 2.0 with cw 10 gives
    // 25.
    auto toPixel = [&](double x, double y) { return QPoint(rnd(x * cw + cw / 2.0), rnd(y * ch + ch / 2.0)); };

    // Paths over the range of images up to this one.
    int first = 0, last = image;
    if (dynamic) {
        const int half = src.nbImages / 2;
        if (image == src.nbImages) { first = 0; last = half - 1; }
        else if (image == src.nbImages + 1) { first = half; last = src.nbImages - 1; }
        else if (image >= half) first = half;
    }
    // pick fills in one image's point and says whether it exists. Images without a point are
    // skipped, so the line joins the neighbouring points across the gap. The first point is marked
    // with a pixel in the line colour.
    auto drawPath = [&](uint32_t pen, bool ticks, auto pick) {
        bool started = false;
        cv.setPen(pen);
        for (int i = first; i <= last; ++i) {
            QPointF p;
            if (!pick(src.pointsOf(i), p)) continue;
            const QPoint q = toPixel(p.x(), p.y());
            if (!started) {
                cv.setPixel(q.x(), q.y(), rgb32(clLines));
                cv.moveTo(q.x(), q.y());
                started = true;
            } else {
                cv.lineTo(q.x(), q.y());
            }
            // Draws a 7-pixel horizontal tick, then moves back to the point so the next segment
            // starts from it.
            if (ticks) {
                cv.moveTo(q.x() - 3, q.y());
                cv.lineTo(q.x() + 3, q.y());
                cv.moveTo(q.x(), q.y());
            }
        }
    };
    const bool posture = src.kind == 2;
    const bool ticks = dynamic && o.PathTicks;
    // The COP path is always drawn for kind 2, and for other non-zero kinds only when PathCOP is
    // set. Left and right paths exist only for kind 2, and the peak path only for kind 1.
    if (posture || (src.kind != 0 && o.PathCOP))
        drawPath(rgb32(clCopPath), ticks, [](const ImagePoints& pt, QPointF& p) {
            p = {pt.copX, pt.copY};
            return pt.cop;
        });
    if (posture && o.PathLeft)
        drawPath(rgb32(clCopPath), false, [](const ImagePoints& pt, QPointF& p) {
            p = {pt.leftX, pt.leftY};
            return pt.left;
        });
    if (posture && o.PathRight)
        drawPath(rgb32(clCopPath), false, [](const ImagePoints& pt, QPointF& p) {
            p = {pt.rightX, pt.rightY};
            return pt.right;
        });
    if (dynamic && o.PathPeak)
        drawPath(rgb32(clPeakPath), ticks, [](const ImagePoints& pt, QPointF& p) {
            p = {pt.peakX, pt.peakY};
            return pt.peak;
        });

    // Image number.
    if (o.ImageNumber && src.kind != 0) {
        cv.setTextColor(rgb32(clText));
        cv.textOut(1, 1, imageNumberText(src, image, o));
    }

    // Load shares of the front and back of each foot.
    if (o.RepartPercent && !dynamic && img) {
        // Shares are percentages of the load above threshold over the whole image. For each half
        // of the columns, a covers the upper half of the rows and b the lower half, and their sum
        // is shown too. An image with no load shows 0 %.
        const int64_t total = zoneLoad(img, C, 0, R, 0, C, env.threshold);
        const int c2 = C / 2, r2 = R / 2;
        cv.setTextColor(rgb32(clText));
        for (int side = 1; side <= 2; ++side) {
            const int c0 = side == 1 ? 0 : c2;
            double a = 0, b = 0;
            if (total > 0) {
                a = zoneLoad(img, C, 0, r2, c0, c0 + c2, env.threshold) * 100.0 / double(total);
                b = zoneLoad(img, C, r2, 2 * r2, c0, c0 + c2, env.threshold) * 100.0 / double(total);
            }
            // The right half's figures start 30 pixels in from the right edge.
            const int x = side == 1 ? 1 : W - 30;
            cv.textOut(x, 16, QString::number(rnd(a)) + QStringLiteral(" %"));
            cv.textOut(x, H - 32, QString::number(rnd(b)) + QStringLiteral(" %"));
            cv.textOut(x, H - 16, QString::number(rnd(a + b)) + QStringLiteral(" %"));
        }
    }

    // Measuring-tool items.
    cv.setBkOpaque(true);
    if (o.ToolItems && tools && !tools->isEmpty()) {
        cv.setPen(rgb32(clLines));
        cv.setTextColor(rgb32(clText));
        // Tool coordinates are in grid units and are truncated to pixels here, unlike toPixel,
        // which rounds and adds half a cell.
        for (const ToolItem& it : *tools) {
            const int x1 = int(it.x1 * cw), y1 = int(it.y1 * ch);
            const int x2 = int(it.x2 * cw), y2 = int(it.y2 * ch);
            const int x3 = int(it.x3 * cw), y3 = int(it.y3 * ch);
            // For every kind except 5, icon holds the text alignment. Kind 5 draws only its mark
            // image and no text.
            if (it.kind != 5) cv.setTextAlign(it.icon);
            switch (it.kind) {
            case 5:
                break;
            case 1:
                cv.textOut(x2, y2, it.text);
                break;
            case 6: {
                // Kind 6 shows up to four lines of its text, 13 pixels apart, starting at the
                // height of point 2. They sit at point 2's x when icon is 2, else at point 1's x,
                // and a rectangle from point 1 to point 2 frames them.
                const QStringList lines = it.text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
                const int x = it.icon == 2 ? x2 : x1;
                for (int k = 0; k < 4 && k < lines.size(); ++k) cv.textOut(x, int(it.y2 * ch + 13 * k), lines[k]);
                break;
            }
            default:
                cv.textOut(x1, y1, it.text);
                break;
            }
            // Shapes: kind 2 is an ellipse, kind 6 a rectangle, and kind 5 the mark image at point
            // 1. Other kinds draw a line from point 1 to point 2, continued to point 3 for kind 1.
            switch (it.kind) {
            case 2:
                cv.ellipse(x1, y1, x2, y2, rgb32(clLines), 0, false);
                break;
            case 6:
                cv.rectangle(x1, y1, x2, y2, rgb32(clLines), 0, false);
                break;
            case 5:
                cv.drawImage(x1, y1, it.mark);
                break;
            default:
                cv.moveTo(x1, y1);
                cv.lineTo(x2, y2);
                if (it.kind == 1) cv.lineTo(x3, y3);
                break;
            }
        }
        // Restores the default alignment for the text drawn after the tools.
        cv.setTextAlign(TA_LEFT | TA_TOP);
    }

    // Markers.
    const bool print = fileMode(env);
    const ImagePoints pt = src.pointsOf(image);
    auto marker = [&](const char* name, double x, double y) {
        const QImage icon = markerIcon(QString::fromLatin1(name) + (print ? QStringLiteral("_PRINT") : QString()));
        const QPoint q = toPixel(x, y);
        // Each icon's top-left corner is placed 5 pixels up and left of the cell centre.
        cv.drawImage(q.x() - 5, q.y() - 5, icon);
    };
    // Left and right markers are drawn only for kind 0.
    if (src.kind == 0) {
        if (o.MarkLeft && pt.left) marker("ICO_CG", pt.leftX, pt.leftY);
        if (o.MarkRight && pt.right) marker("ICO_CG", pt.rightX, pt.rightY);
    }
    // The COP marker shows for kind 0 when MarkCOP is set, and for kinds other than 0 and 2 when
    // no COP path is drawn. The peak marker shows only when its path is off.
    if (pt.cop && ((o.MarkCOP && src.kind == 0) || (src.kind != 2 && src.kind != 0 && !o.PathCOP)))
        marker("ICO_CGC", pt.copX, pt.copY);
    if (pt.peak && o.MarkPeak && !o.PathPeak) marker("ICO_MAX", pt.peakX, pt.peakY);
}

// The font of the numeric view: the standard one, or a smaller one when the cells are too small
// for two digits, so that neighbouring numbers do not run into each other (down to the smallest
// size that still reads).
QFont valuesFont(float cw, float ch) {
    constexpr int kSmallest = 7;
    QFont f = ansiVarFont();
    const int standard = f.pixelSize();
    // Tries sizes from the standard one down to 8 pixels and takes the first where "99" plus one
    // pixel fits the cell width and a line fits the cell height. If none fits, or the standard
    // size is 7 or less, it uses 7.
    for (int px = standard; px > kSmallest; --px) {
        f.setPixelSize(px);
        const QFontMetrics fm(f);
        if (fm.horizontalAdvance(QStringLiteral("99")) + 1 <= cw && fm.height() <= ch) return f;
    }
    f.setPixelSize(kSmallest);
    return f;
}

// Cells of one grid drawn as stamps centred on their cells: a value's style gives its stamp,
// half sizes and colours (pen on the stamp's outline, brush inside); kNone draws nothing.
struct CellLayer {
    // Marks a value that draws no cell.
    static constexpr uint8_t kNone = 0xFF;
    struct Style {
        const Stamp* stamp = nullptr;
        int hw = 0, hh = 0;
        uint32_t pen = 0, brush = 0;
    };
    const uint8_t* values = nullptr;   // columns x rows
    // Index 0 is used by a single-style layer; indexes 1 to 20 are used by the pressure levels.
    Style styles[21];
    uint8_t styleOf[256];   // kNone for every value up to the threshold, a style above it
    uint8_t threshold = 0;
};

// True when one of the 8 bytes of a word is above n (n below 128).
inline bool anyByteAbove(uint64_t word, unsigned n) {
    // ones has a 1 in every byte. Adding 127 - n to a byte of at most 127 sets its top bit exactly
    // when the byte exceeds n, without carrying into the next byte: with n 10, 11 + 117 = 128 but
    // 10 + 117 = 127. Bytes already at 128 or more are caught by OR-ing the word itself.
    constexpr uint64_t ones = ~uint64_t(0) / 255;
    return (((word + ones * (127 - n)) | word) & (ones * 128)) != 0;
}

// Paints the layers over the background as stamping every cell in turn would: layer by layer,
// row by row, column by column, each stamp covering what was drawn before.
//
// When every cell of a layer has the same stamp (the usual case: full-size cells, or cells of
// a few pixels whose sizes all round alike), a row of cells is drawn one row of its stamp at a
// time and each cell writes only what the next cell of the row will not cover: the cells'
// spans on a pixel row all have the same width and start further right, so the part of a
// span left visible ends where the next loaded cell's span begins. Other layers are stamped
// cell by cell. Either way a span is clipped to the picture once, never pixel by pixel.
void paintCells(QImage& surface, uint32_t background, int C, int R, const int* xs, const int* ys,
                const std::vector<CellLayer>& layers) {
    // Writes 32-bit pixels straight into the surface; stride is the row length in pixels.
    const int W = surface.width(), H = surface.height();
    uint32_t* const bits = reinterpret_cast<uint32_t*>(surface.bits());
    const size_t stride = size_t(surface.bytesPerLine()) / 4;
    surface.fill(background);
    // Holds the column indexes of one row's loaded cells, as 16-bit values.
    std::vector<uint16_t> loaded(size_t(C) + 1);
    struct Run {
        int x0, x1;
        uint32_t colour;
    };
    std::vector<Run> runs;
    runs.reserve(size_t(C));
    for (const CellLayer& l : layers) {
        const CellLayer::Style* shared = nullptr;
        bool uniform = true, plain = true;
        // A layer is uniform when every drawn value has the same stamp and half sizes, and plain
        // when no drawn style has a pen that differs from its brush. The scan stops at the first
        // value that breaks uniformity; plain is only read when the layer is uniform.
        for (int v = 0; v < 256 && uniform; ++v) {
            const uint8_t k = l.styleOf[v];
            if (k == CellLayer::kNone) continue;
            const CellLayer::Style& st = l.styles[k];
            if (!shared) shared = &st;
            uniform = st.stamp == shared->stamp && st.hw == shared->hw && st.hh == shared->hh;
            plain = plain && st.pen == st.brush;
        }
        // No value of this layer is drawn, so the whole layer is skipped.
        if (!shared) continue;
        for (int r = 0; r < R; ++r) {
            const uint8_t* row = l.values + size_t(r) * C;
            if (uniform) {
                // the loaded cells of the row (eight unloaded ones skipped at a time), then each
                // stamp row over them
                size_t n = 0;
                int c = 0;
                // Skipping by words needs a threshold below 128 (see anyByteAbove). A group of
                // eight columns with no byte above the threshold adds no cells. The remaining
                // columns are checked one at a time.
                if (l.threshold < 128) {
                    for (; c + 8 <= C; c += 8) {
                        uint64_t word;
                        std::memcpy(&word, row + c, 8);
                        if (!anyByteAbove(word, l.threshold)) continue;
                        for (int j = c; j < c + 8; ++j) {
                            // Each column is written to the next free slot, and the slot is kept
                            // only when its value is drawn: n advances by 0 or 1 without a branch.
                            loaded[n] = uint16_t(j);
                            n += l.styleOf[row[j]] != CellLayer::kNone;
                        }
                    }
                }
                for (; c < C; ++c) {
                    loaded[n] = uint16_t(c);
                    n += l.styleOf[row[c]] != CellLayer::kNone;
                }
                if (n == 0) continue;
                const Stamp& s = *shared->stamp;
                // Stamp row sy lands on picture row top + sy. The loop bounds skip stamp rows that
                // fall above row 0 or at or past H.
                const int top = ys[r] - shared->hh;
                // What loaded cell i paints of a stamp row [a, b): cut where the next loaded
                // cell's row starts and clipped to the picture; false when nothing is left.
                const auto cellSpan = [&](size_t i, int a, int b, int& x0, int& x1) {
                    const int c = loaded[i];
                    x0 = std::max(xs[c] + a, 0);
                    x1 = xs[c] + b;
                    // Cells run left to right with ascending xs, so each cell's span ends where
                    // the next loaded cell's span begins. For example, xs 10 and 14 with a stamp
                    // row [-3, 4) give [7, 11) for the first cell, and the second cell paints from
                    // 11 on.
                    if (i + 1 < n) x1 = std::min(x1, xs[loaded[i + 1]] + a);
                    x1 = std::min(x1, W);
                    return x0 < x1;
                };
                if (plain) {
                    // Cells without an outline: the row's spans for one stamp row, those of one
                    // colour that touch joined, serve every stamp row of the same extent (all
                    // of them for the small cells of an interpolated map).
                    int runsA = 0, runsB = 0;
                    runs.clear();
                    for (int sy = std::max(0, -top); sy < s.h && top + sy < H; ++sy) {
                        const int a = s.x0[size_t(sy)] - shared->hw, b = s.x1[size_t(sy)] - shared->hw;
                        // Spans are rebuilt only when the stamp row's extent changes, so a
                        // rectangle stamp builds them once for all its rows.
                        if (runs.empty() || a != runsA || b != runsB) {
                            runs.clear();
                            runsA = a;
                            runsB = b;
                            for (size_t i = 0; i < n; ++i) {
                                int x0, x1;
                                if (!cellSpan(i, a, b, x0, x1)) continue;
                                const uint32_t colour = l.styles[l.styleOf[row[loaded[i]]]].brush;
                                // Touching spans of the same colour merge, so a stretch of equal
                                // levels is filled as one run.
                                if (!runs.empty() && runs.back().x1 == x0 && runs.back().colour == colour)
                                    runs.back().x1 = x1;
                                else
                                    runs.push_back({x0, x1, colour});
                            }
                        }
                        uint32_t* line = bits + size_t(top + sy) * stride;
                        for (const Run& run : runs) std::fill(line + run.x0, line + run.x1, run.colour);
                    }
                    continue;
                }
                for (int sy = std::max(0, -top); sy < s.h && top + sy < H; ++sy) {
                    uint32_t* line = bits + size_t(top + sy) * stride;
                    const int a = s.x0[size_t(sy)] - shared->hw, b = s.x1[size_t(sy)] - shared->hw;
                    // m points at the stamp row shifted by hw, so mc[x] below is the mask byte for
                    // picture column x of a cell centred at xs[c]. A mask value of 2 marks the
                    // outline and gets the pen.
                    const uint8_t* m = s.mask.data() + size_t(sy) * size_t(s.w) + shared->hw;
                    for (size_t i = 0; i < n; ++i) {
                        int x0, x1;
                        if (!cellSpan(i, a, b, x0, x1)) continue;
                        const int c = loaded[i];
                        const CellLayer::Style& st = l.styles[l.styleOf[row[c]]];
                        if (st.pen == st.brush) {
                            for (int x = x0; x < x1; ++x) line[x] = st.brush;
                        } else {
                            const uint8_t* mc = m - xs[c];
                            for (int x = x0; x < x1; ++x) line[x] = mc[x] == 2 ? st.pen : st.brush;
                        }
                    }
                }
                continue;
            }
            // Layers whose styles differ in stamp or size are stamped cell by cell in column
            // order, and later cells cover earlier ones.
            for (int c = 0; c < C; ++c) {
                const uint8_t k = l.styleOf[row[c]];
                if (k == CellLayer::kNone) continue;
                const CellLayer::Style& st = l.styles[k];
                const Stamp& s = *st.stamp;
                // line is offset to the stamp's left edge, so x counts stamp columns; -left and W
                // - left clip them to the picture.
                const int left = xs[c] - st.hw, top = ys[r] - st.hh;
                for (int sy = std::max(0, -top); sy < s.h && top + sy < H; ++sy) {
                    uint32_t* line = bits + size_t(top + sy) * stride + left;
                    const int x0 = std::max(s.x0[size_t(sy)], -left), x1 = std::min(s.x1[size_t(sy)], W - left);
                    if (st.pen == st.brush) {
                        for (int x = x0; x < x1; ++x) line[x] = st.brush;
                    } else {
                        const uint8_t* m = s.mask.data() + size_t(sy) * size_t(s.w);
                        for (int x = x0; x < x1; ++x) line[x] = m[x] == 2 ? st.pen : st.brush;
                    }
                }
            }
        }
    }
}

} // namespace

// Returns 0 for a value of zero, else a level from 1 to 20 taken from the level table.
int pressureLevel(uint8_t value) { return levels().level[value]; }

// Takes the options by value and returns the adjusted copy. The footprint view turns off tools,
// markers and most guides and forces full-size squares with a COP path. The pressure map keeps
// MaxBehind only for a kind 1 image inside the set. The iso outline view shows outlines without
// cells or numbers.
TDisplayOptions optionsForView(const RenderSource& src, int image, int view, TDisplayOptions o) {
    switch (view) {
    case dvFootprint:
        o.ToeLines = o.AngleLines = o.RepartPercent = false;
        o.PathTicks = false;
        o.InterpFactor = 0;
        o.ToolItems = false;
        o.MarkCOP = o.MarkLeft = o.MarkRight = o.MarkPeak = false;
        o.PathLeft = o.PathRight = o.PathPeak = false;
        o.Squares = o.FullSize = true;
        o.PathCOP = true;
        break;
    case dvPressureMap:
        if (!(src.kind == 1 && image >= 0 && image < src.nbImages)) o.MaxBehind = false;
        break;
    case dvIsoOutline:
        o.IsoOutlines = true;
        o.IsoNumbers = false;
        o.IsoCells = false;
        break;
    default:
        break;
    }
    return o;
}

void drawPressureMap(QImage& surface, const RenderSource& src, int image, int style, const ToolItems* tools,
                     const RenderEnv& env, int scale) {
    const TDisplayOptions& o = env.options;
    const uint8_t* img = src.image(image);
    if (!img || surface.isNull()) return;
    const int W = surface.width(), H = surface.height();
    int C = src.columns, R = src.rows;
    const uint8_t* bg = nullptr;
    // The background layer is the image at index nbImages for images in the first half, and at
    // nbImages + 1 for the rest: with 40 images, image 19 uses 40 and image 20 uses 41.
    if (o.MaxBehind && src.kind == 1)
        bg = src.image(image <= (src.nbImages - 1) / 2 ? src.nbImages : src.nbImages + 1);

    // Only factors 2, 4 and 8 interpolate; any other value draws the grid as it is.
    const int F = (o.InterpFactor == 2 || o.InterpFactor == 4 || o.InterpFactor == 8) ? o.InterpFactor : 0;
    std::vector<uint8_t> a, b, ba, bb;
    const uint8_t* data = img;
    const uint8_t* bgData = bg;
    // Each pass doubles the columns and rows: F 8 runs three passes, turning 32 x 64 into 256 x
    // 512. The result is swapped into b, so the next pass reads b while writing into a. The
    // background grid goes the same way through ba and bb.
    for (int f = 2; f <= F; f *= 2) {
        a.resize(size_t(C) * R * 4);
        Interpolate2x(data, a.data(), uint16_t(C), uint16_t(R));
        if (bgData) {
            ba.resize(a.size());
            Interpolate2x(bgData, ba.data(), uint16_t(C), uint16_t(R));
            bb.swap(ba);
            bgData = bb.data();
        }
        b.swap(a);
        data = b.data();
        C *= 2;
        R *= 2;
    }
    // Values below the threshold would be dropped here; only values above it are drawn anyway.

    const float cw = float(W) / float(C);
    const float ch = float(H) / float(R);
    // When env.iniRead is set, a level's cell never has a half size below 1 pixel, which makes a
    // 3-pixel stamp.
    const int minHalf = env.iniRead ? 1 : 0;
    // Full-size cells have a half size of half a cell, rounded half to even: cw 5 gives 2, and cw
    // 7 gives 4 because rnd(3.5) = 4.
    int fullW = rnd(cw * 0.5), fullH = rnd(ch * 0.5);
    if (F == 8) { ++fullW; ++fullH; }
    int OX = 0, OY = 0;
    // The interpolated grid is shifted right and down by half a cell for F 2, 1.5 cells for F 4
    // and 3.75 cells for F 8. For example, cw 5 with F 4 gives rnd(7.5) = 8 pixels.
    if (F == 2) { OX = rnd(cw * 0.5); OY = rnd(ch * 0.5); }
    else if (F == 4) { OX = rnd(cw * 1.5); OY = rnd(ch * 1.5); }
    else if (F == 8) { OX = rnd(cw * 3.75); OY = rnd(ch * 3.75); }

    auto makeStamp = [&](int hw, int hh) {
        // Stamp sides are always odd (2 * half + 1), so the cell centre falls on a pixel.
        return o.Squares ? Stamp::rectangle(2 * hw + 1, 2 * hh + 1) : Stamp::ellipse(2 * hw + 1, 2 * hh + 1);
    };
    Stamp stamps[21];
    int hws[21], hhs[21];
    // Unless FullSize is set, a level's half size grows with the level: k times 2.5 % of the cell,
    // so level 20 reaches the full half size. With cw 20, level 1 gives rnd(0.5) = 0, raised to
    // minHalf, and level 10 gives 5.
    for (int k = 1; k <= 20; ++k) {
        hws[k] = o.FullSize ? fullW : std::max(rnd(k * double(cw) * 0.025), minHalf);
        hhs[k] = o.FullSize ? fullH : std::max(rnd(k * double(ch) * 0.025), minHalf);
    }
    // levels whose cells round to the same size share one stamp
    int stampOf[21] = {};
    // With FullSize every level uses stamps[0], because stampOf stays 0 for all of them.
    if (o.FullSize) {
        stamps[0] = makeStamp(fullW, fullH);
    } else {
        // Otherwise each level reuses the stamp of the first lower level with the same half sizes.
        // paintCells then sees identical stamp pointers and can treat the layer as uniform.
        for (int k = 1; k <= 20; ++k) {
            stampOf[k] = k;
            for (int j = 1; j < k; ++j)
                if (hws[j] == hws[k] && hhs[j] == hhs[k]) { stampOf[k] = stampOf[j]; break; }
            if (stampOf[k] == k) stamps[k] = makeStamp(hws[k], hhs[k]);
        }
    }
    std::vector<int> xs(C), ys(R);
    // Cell centres in pixels, plus the interpolation offset. They ascend, which paintCells' span
    // cutting relies on.
    for (int c = 0; c < C; ++c) xs[c] = rnd(c * double(cw) + cw / 2.0) + OX;
    for (int r = 0; r < R; ++r) ys[r] = rnd(r * double(ch) + ch / 2.0) + OY;

    const uint8_t thr = env.threshold;
    std::vector<CellLayer> layers;
    Stamp behind;
    // This layer is painted first, so the current image's cells cover it. Every value above
    // threshold gets one full-size stamp in one colour, outlined when CellOutlines is set.
    if (bgData) {
        behind = makeStamp(fullW, fullH);
        CellLayer l;
        l.values = bgData;
        const uint32_t brush = rgb32(clMaxBehind);
        l.styles[0] = {&behind, fullW, fullH, o.CellOutlines ? rgb32(clCellOutline) : brush, brush};
        for (int v = 0; v < 256; ++v) l.styleOf[v] = v > thr ? 0 : CellLayer::kNone;
        l.threshold = thr;
        layers.push_back(l);
    }
    CellLayer cells;
    cells.values = data;
    const LevelTable& lt = levels();
    for (int k = 1; k <= 20; ++k) {
        const uint32_t brush = rgb32(k);
        cells.styles[k] = {&stamps[stampOf[k]], hws[k], hhs[k], o.CellOutlines ? rgb32(clCellOutline) : brush, brush};
    }
    // Values above threshold map to their level's style; every other value draws nothing.
    for (int v = 0; v < 256; ++v) cells.styleOf[v] = v > thr ? lt.level[v] : CellLayer::kNone;
    cells.threshold = thr;
    layers.push_back(cells);
    paintCells(surface, rgb32(clBackground), C, R, xs.data(), ys.data(), layers);

    // The overlays are drawn through a canvas over the finished cells, and finish comes after
    // them.
    GdiCanvas cv(surface, scale);
    if (o.Overlays) drawOverlays(cv, src, image, tools, style, env, o);
    cv.finish();
}

void drawIso(QImage& surface, const RenderSource& src, int image, int style, const ToolItems* tools,
             const RenderEnv& env, int scale) {
    const TDisplayOptions& o = env.options;
    const uint8_t* img = src.image(image);
    if (!img || surface.isNull()) return;
    scale = std::max(scale, 1);
    // Positions below are computed in units of the surface divided by scale, and the canvas is
    // given that scale.
    const int W = surface.width() / scale, H = surface.height() / scale;
    const int C = src.columns, R = src.rows;
    std::vector<uint8_t> classes(size_t(C) * R);
    IsoClassify(img, classes.data(), C * R, env.iso, env.threshold);
    if (o.IsoOutlines) {
        IsoOutline(img, classes.data(), 1, C, C / 2, R, 1, env.threshold);
        IsoOutline(img, classes.data(), 1, C, C, R, C / 2, env.threshold);
    }
    GdiCanvas cv(surface, scale);
    cv.fill(rgb32(clBackground));
    cv.setFont(ansiVarFont());
    // File and clipboard output write the numbers in 0xFFFFFFFF instead of the text colour.
    cv.setTextColor(fileMode(env) ? 0xFFFFFFFFu : rgb32(clText));
    cv.setBkOpaque(false);
    const float cw = float(W) / float(C);
    const float ch = float(H) / float(R);
    // Ellipse sides are twice the truncated half size: cw 7.5 gives a 6-pixel ellipse.
    const int hw = int(cw * 0.5), hh = int(ch * 0.5);
    const Stamp cell = Stamp::ellipse(2 * hw, 2 * hh);
    const Stamp dot = Stamp::ellipse(2, 2);
    // Rows are drawn from the bottom up. Each cell is centred at (c + 0.5) cells plus half a
    // pixel, rounded.
    for (int r = R - 1; r >= 0; --r) {
        const int y = rnd(r * double(ch) + (ch + 1) / 2.0);
        for (int c = 0; c < C; ++c) {
            const uint8_t k = classes[size_t(r) * C + c];
            if (k == kIsoNone) continue;
            const int x = rnd(c * double(cw) + (cw + 1) / 2.0);
            // Outline cells always get a 2-pixel dot, whatever IsoCells says. Class cells are
            // drawn only with IsoCells, and with IsoNumbers they carry their class number counted
            // from 1 at kIsoClass1.
            if (k == kIsoOutline) {
                cv.stamp(x - 1, y - 1, dot, rgb32(clIsoOutline), rgb32(clIsoOutline));
            } else if (o.IsoCells) {
                cv.stamp(x - hw, y - hh, cell, rgb32(k), rgb32(k));
                if (o.IsoNumbers)
                    cv.drawTextCentered(QRect(x - hw, y - hh, 2 * hw, 2 * hh), QString::number(k - kIsoClass1 + 1));
            }
        }
    }
    if (o.Overlays) drawOverlays(cv, src, image, tools, style, env, o);
    cv.finish();
}

void drawValues(QImage& surface, const RenderSource& src, int image, int style, const ToolItems* tools,
                const RenderEnv& env, int scale) {
    const TDisplayOptions& o = env.options;
    const uint8_t* img = src.image(image);
    if (!img || surface.isNull()) return;
    scale = std::max(scale, 1);
    const int W = surface.width() / scale, H = surface.height() / scale;
    const int C = src.columns, R = src.rows;
    GdiCanvas cv(surface, scale);
    const float cw = float(W) / float(C);
    const float ch = float(H) / float(R);
    cv.setFont(valuesFont(cw, ch));
    cv.setTextColor(rgb32(clText));
    cv.setBkColor(rgb32(clBackground));
    cv.setBkOpaque(true);
    cv.fill(rgb32(clBackground));
    // Each drawn value shows as a percentage of the image's largest value, rounded half to even:
    // 50 with a peak of 200 shows 25, and the peak itself shows % instead of 100.
    const int hw = int(cw * 0.5), hh = int(ch * 0.5);
    uint8_t m = 0;
    int32_t at = 0;
    ImageMax(img, C * R, m, at);
    for (int r = 0; r < R; ++r) {
        const int y = rnd(r * double(ch) + (ch + 1) / 2.0);
        for (int c = 0; c < C; ++c) {
            const uint8_t v = img[size_t(r) * C + c];
            // An image whose peak is 0 shows no numbers, and this check also keeps the division
            // below from dividing by zero.
            if (v <= env.threshold || m == 0) continue;
            const int x = rnd(c * double(cw) + (cw + 1) / 2.0);
            const int pc = rnd(double(v) / m * 100.0);
            cv.drawTextCentered(QRect(x - hw, y - hh, 2 * hw, 2 * hh),
                                pc < 100 ? QString::number(pc) : QStringLiteral("%"));
        }
    }
    if (o.Overlays) drawOverlays(cv, src, image, tools, style, env, o);
    cv.finish();
}

QImage renderView(const RenderSource& src, int image, int view, int style, QSize size, const ToolItems* tools,
                  const RenderEnv& env, int scale) {
    ClearUpperVectorState();   // the live view paints from timers, outside the exports
    // Only views 0 to 4 with a positive size are drawn. Any other view, or a side above kMaxSide,
    // gives a null image.
    if (view < 0 || view > 4 || size.width() <= 0 || size.height() <= 0) return {};
    if (size.width() > kMaxSide || size.height() > kMaxSide) return {};
    // The image must exist and the grid must have at least one column and one row.
    if (!src.image(image) || src.columns <= 0 || src.rows <= 0) return {};
    RenderEnv e = env;
    e.options = optionsForView(src, image, view, env.options);
    scale = std::max(scale, 1);
    // A finer picture within the side limit and 64 Mi pixels, else at the asked size.
    if (size.width() > kMaxSide / scale || size.height() > kMaxSide / scale ||
        int64_t(size.width()) * size.height() * scale * scale > int64_t(64) * 1024 * 1024)
        scale = 1;
    QImage surface(size * scale, QImage::Format_RGB32);
    if (surface.isNull()) return surface;
    // dvFootprint and dvPressureMap share the cell painter, both iso views share drawIso, and any
    // other view in range shows the numbers.
    switch (view) {
    case dvFootprint:
    case dvPressureMap:
        drawPressureMap(surface, src, image, style, tools, e, scale);
        break;
    case dvIso:
    case dvIsoOutline:
        drawIso(surface, src, image, style, tools, e, scale);
        break;
    default:
        drawValues(surface, src, image, style, tools, e, scale);
        break;
    }
    // Records the scale so that painters and saveBitmap treat the picture as having the asked
    // size.
    surface.setDevicePixelRatio(scale);
    return surface;
}

// Icons are loaded from the resource path once per name and kept for the program's life. A name
// that fails to load is cached as a null image, so it is not tried again.
QImage markerIcon(const QString& name) {
    static QHash<QString, QImage> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd()) return *it;
    QImage img(QStringLiteral(":/orvobox/icons/") + name + QStringLiteral(".xpm"));
    if (!img.isNull()) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cache.insert(name, img);
    return img;
}

} // namespace orvobox::draw
