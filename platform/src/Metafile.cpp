// The metafile device. libEMF's Windows headers are included in this file only.
#include <orvo/platform/Metafile.h>

#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPixmap>
#include <QTextItem>
#include <QTransform>
#include <QtEndian>
#include <cmath>
#include <vector>

#include <libEMF/emf.h>

namespace orvo::platform {

namespace {

// RGB takes only the colour channels, so alpha is lost and translucent colours are drawn opaque.
COLORREF colorRef(const QColor& c)
{
    return RGB(c.red(), c.green(), c.blue());
}

// The file holds a header whose byte count is the file size, and records that walk to an
// end-of-file record.
bool metafileComplete(const QString& fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    // Files too short to hold the header fields read below are rejected before any read.
    if (data.size() < 88) return false;
    auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(data.constData() + at); };
    // The first record must be type 1 and the value at offset 48 must equal the file size.
    if (u32(0) != 1 || u32(48) != quint32(data.size())) return false;
    qsizetype at = 0;
    quint32 last = 0;
    while (at + 8 <= data.size()) {
        last = u32(at);
        const quint32 size = u32(at + 4);
        // Each record must be at least 8 bytes, a multiple of 4 and inside the file; e.g. a
        // 12-byte record at offset 100 moves the walk to 112.
        if (size < 8 || size % 4 != 0 || at + qsizetype(size) > data.size()) return false;
        at += size;
    }
    // The walk must land exactly on the end and the last record read must be the end-of-file
    // record.
    return at == data.size() && last == EMR_EOF;
}

} // namespace

// A QPaintEngine that replays painter calls into a libEMF device context; state is only cached in
// updateState, and each draw maps its coordinates through the cached transform itself and creates
// a fresh GDI pen or brush as needed.
class MetafileEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating anything, so all primitives reach the
    // methods below.
    MetafileEngine() : QPaintEngine(AllFeatures) {}
    // close is idempotent, so destroying an engine already closed by finish does nothing more.
    ~MetafileEngine() override { close(); }

    bool open(const QString& fileName, const QSize& size)
    {
        {
            QFile probe(fileName);
            // Opening for writing truncates the file and checks it can be written before libEMF is
            // asked to create it.
            if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        }
        // Frame in hundredths of millimetres at 96 dots per inch.
        RECT frame{0, 0, LONG(std::lround(size.width() * 2540.0 / 96)), LONG(std::lround(size.height() * 2540.0 / 96))};
        const QByteArray name = QFile::encodeName(fileName);
        // The file name goes in its local 8-bit encoding because the ANSI creation call is used.
        m_dc = CreateEnhMetaFileA(0, name.constData(), &frame, "Orvo\0Chart\0");
        if (!m_dc) return false;
        // Transparent background mode keeps text from painting a box behind its glyphs.
        SetBkMode(m_dc, TRANSPARENT);
        // Baseline alignment matches QPainter, which hands drawTextItem the baseline position.
        SetTextAlign(m_dc, TA_BASELINE | TA_LEFT);
        // Stock objects are owned by GDI and are never deleted here.
        m_nullPen = static_cast<HPEN>(GetStockObject(NULL_PEN));
        m_nullBrush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        return true;
    }
    bool isOpen() const { return m_dc != 0; }
    void close()
    {
        if (!m_dc) return;
        // The stock pen and brush are selected first so the owned pen and brush are no longer in
        // the context when dropObjects deletes them.
        SelectObject(m_dc, m_nullPen);
        SelectObject(m_dc, m_nullBrush);
        dropObjects();
        // Closing writes the file; only the file on disk is wanted, so the returned metafile
        // handle is released at once.
        HENHMETAFILE mf = CloseEnhMetaFile(m_dc);
        if (mf) DeleteEnhMetaFile(mf);
        m_dc = 0;
    }

    // A painter can begin only while the device context is open.
    bool begin(QPaintDevice*) override { return m_dc != 0; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override
    {
        const DirtyFlags f = state.state();
        if (f & DirtyTransform) m_transform = state.transform();
        if (f & DirtyPen) m_pen = state.pen();
        if (f & DirtyBrush) m_brush = state.brush();
        if (f & DirtyFont) m_font = state.font();
        if (f & DirtyBrushOrigin) m_brushOrigin = state.brushOrigin();
    }

    void drawPath(const QPainterPath& path) override
    {
        const QPainterPath mapped = m_transform.map(path.translated(0, 0));
        // The fill is drawn with the null pen and the outline separately as polylines of each
        // subpath, with curves already flattened by Qt.
        if (hasBrush()) {
            selectPen(false);
            selectBrush();
            // The fill rule comes from the original path, since mapping does not change it.
            SetPolyFillMode(m_dc, path.fillRule() == Qt::WindingFill ? WINDING : ALTERNATE);
            for (const QPolygonF& poly : mapped.toFillPolygons()) polygon(poly, true);
        }
        if (hasPen()) {
            selectPen(true);
            for (const QPolygonF& poly : mapped.toSubpathPolygons()) polyline(poly);
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        QPolygonF poly;
        poly.reserve(count);
        for (int i = 0; i < count; ++i) poly << m_transform.map(points[i]);
        // Polyline mode only strokes and needs a pen; without one nothing is drawn.
        if (mode == PolylineMode) {
            if (hasPen()) {
                selectPen(true);
                polyline(poly);
            }
            return;
        }
        SetPolyFillMode(m_dc, mode == WindingMode ? WINDING : ALTERNATE);
        // With no pen this selects the null pen, and without a brush the null brush, so a polygon
        // can be outline-only or fill-only.
        selectPen(hasPen());
        if (hasBrush())
            selectBrush();
        else
            SelectObject(m_dc, m_nullBrush);
        polygon(poly, false);
    }
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override
    {
        std::vector<QPointF> f(points, points + count);
        drawPolygon(f.data(), count, mode);
    }

    void drawLines(const QLineF* lines, int count) override
    {
        if (!hasPen()) return;
        selectPen(true);
        for (int i = 0; i < count; ++i) {
            const QPointF a = m_transform.map(lines[i].p1()), b = m_transform.map(lines[i].p2());
            MoveToEx(m_dc, int(std::lround(a.x())), int(std::lround(a.y())), nullptr);
            LineTo(m_dc, int(std::lround(b.x())), int(std::lround(b.y())));
        }
    }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QLineF l(lines[i]);
            drawLines(&l, 1);
        }
    }

    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF& r = rects[i];
            const QPointF pts[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
            // Rectangles go through the polygon path, so they follow the same pen and brush rules.
            drawPolygon(pts, 4, OddEvenMode);
        }
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            const QRectF r(rects[i]);
            drawRects(&r, 1);
        }
    }

    void drawEllipse(const QRectF& r) override
    {
        // Anything beyond translation and scaling (rotation, shear) makes the ellipse no longer
        // axis-aligned, so it is drawn as a path instead.
        if (m_transform.type() > QTransform::TxScale) {
            QPainterPath path;
            path.addEllipse(r);
            drawPath(path);
            return;
        }
        const QRectF m = m_transform.mapRect(r);
        selectPen(hasPen());
        if (hasBrush())
            selectBrush();
        else
            SelectObject(m_dc, m_nullBrush);
        Ellipse(m_dc, int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())),
                int(std::lround(m.bottom())));
    }
    void drawEllipse(const QRect& r) override { drawEllipse(QRectF(r)); }

    void drawPoints(const QPointF* points, int count) override
    {
        if (!hasPen()) return;
        for (int i = 0; i < count; ++i) {
            // A point becomes a half-pixel line so the current pen marks it.
            const QLineF l(points[i], points[i] + QPointF(0.5, 0));
            drawLines(&l, 1);
        }
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override
    {
        const QString text = item.text();
        if (text.isEmpty()) return;
        const QFont font = item.font();
        const QPointF at = m_transform.map(p);
        // Rotation and scale come from the transform; e.g. a 90 degree rotation gives m11 0 and
        // m12 1, angle 90 and escapement -900 in tenths of a degree.
        const double angle = std::atan2(m_transform.m12(), m_transform.m11()) * 180.0 / M_PI;
        const double scale = std::hypot(m_transform.m11(), m_transform.m12());
        // A 12-point font gives 12 * 96 / 72 = 16 pixels, and with scale 2 it becomes 32; the
        // height never drops below 1.
        int pixel = font.pixelSize() > 0 ? font.pixelSize() : int(std::lround(font.pointSizeF() * 96.0 / 72.0));
        pixel = (std::max)(1, int(std::lround(pixel * scale)));
        const int escapement = int(std::lround(-angle * 10));
        // Face names are cut to 31 characters to fit GDI's face-name field with its terminator.
        const std::u16string face = font.family().left(31).toStdU16String();
        HFONT hf = CreateFontW(-pixel, 0, escapement, escapement, font.bold() ? FW_BOLD : FW_NORMAL, font.italic(),
                               font.underline(), font.strikeOut(), DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                               reinterpret_cast<LPCWSTR>(face.c_str()));
        if (!hf) return;
        HGDIOBJ old = SelectObject(m_dc, hf);
        // Text takes the pen colour, as QPainter draws text with the pen.
        SetTextColor(m_dc, colorRef(m_pen.color()));
        const std::u16string utf16 = text.toStdU16String();
        ExtTextOutW(m_dc, int(std::lround(at.x())), int(std::lround(at.y())), 0, nullptr,
                    reinterpret_cast<LPCWSTR>(utf16.c_str()), UINT(utf16.size()), nullptr);
        // The previous font is selected back before the new one is deleted.
        SelectObject(m_dc, old);
        DeleteObject(hf);
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override
    {
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    // libEMF writes no bitmap record: each image leaves a marker record (a miter limit of
    // kImageMarker + its number) that finish() replaces with the StretchDIBits record.
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override
    {
        // The source rectangle is cropped, converted to 32-bit pixels and flipped vertically,
        // because the bitmap header below gives a positive height, i.e. bottom-up rows.
        const QImage img = image.copy(sr.toAlignedRect()).convertToFormat(QImage::Format_RGB32).mirrored(false, true);
        if (img.isNull()) return;
        const QRect t = m_transform.mapRect(r).toRect();
        // E.g. a 10 by 5 image needs 200 bytes of bits and so a record of 80 + 40 + 200 = 320
        // bytes.
        const quint32 bitsSize = quint32(img.width()) * quint32(img.height()) * 4;
        QByteArray rec;
        auto put = [&rec](quint32 v) {
            char b[4];
            qToLittleEndian<quint32>(v, b);
            rec.append(b, 4);
        };
        // The twenty fields from here to the compression field fill the first 80 bytes of the
        // record, matching the offset 80 at which the 40-byte bitmap header starts.
        put(EMR_STRETCHDIBITS);
        put(80 + 40 + bitsSize);
        put(quint32(t.left())); put(quint32(t.top())); put(quint32(t.right())); put(quint32(t.bottom()));  // bounds
        put(quint32(t.left())); put(quint32(t.top()));        // destination
        put(0); put(0); put(quint32(img.width())); put(quint32(img.height()));  // source
        put(80); put(40); put(120); put(bitsSize);            // bitmap header and bits
        put(DIB_RGB_COLORS);
        put(0x00CC0020);                                      // SRCCOPY
        put(quint32(t.width())); put(quint32(t.height()));
        put(40); put(quint32(img.width())); put(quint32(img.height()));  // BITMAPINFOHEADER, bottom-up
        put(1 | (32u << 16));                                 // planes, bits per pixel
        put(BI_RGB); put(bitsSize); put(3780); put(3780); put(0); put(0);
        // Rows of 32-bit pixels are already a multiple of 4 bytes long, so they are appended
        // without padding.
        for (int y = 0; y < img.height(); ++y)
            rec.append(reinterpret_cast<const char*>(img.constScanLine(y)), img.width() * 4);
        // The marker number is taken before the push, so the first image gets kImageMarker + 0 and
        // its bytes sit at index 0.
        SetMiterLimit(m_dc, FLOAT(kImageMarker + m_images.size()), nullptr);
        m_images.push_back(rec);
    }

    // Puts the image records in place of their markers; false when the file cannot be rewritten.
    bool placeImages(const QString& fileName) const
    {
        // With no images the file is left as libEMF wrote it.
        if (m_images.empty()) return true;
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly)) return false;
        const QByteArray in = f.readAll();
        f.close();
        QByteArray out;
        qsizetype at = 0;
        while (at + 8 <= in.size()) {
            const quint32 type = qFromLittleEndian<quint32>(in.constData() + at);
            const quint32 size = qFromLittleEndian<quint32>(in.constData() + at + 4);
            if (size < 8 || at + qsizetype(size) > in.size()) return false;
            // Only 12-byte miter-limit records whose value falls in the marker range are swapped
            // for image records; all other records are copied byte for byte.
            if (type == EMR_SETMITERLIMIT && size == 12) {
                const quint32 v = qFromLittleEndian<quint32>(in.constData() + at + 8);
                if (v >= kImageMarker && v - kImageMarker < m_images.size()) {
                    out += m_images[v - kImageMarker];
                    at += size;
                    continue;
                }
            }
            out += in.mid(at, size);
            at += size;
        }
        // Each marker is replaced by exactly one record, but the file grows, so the byte count at
        // offset 48 is rewritten to the new size for metafileComplete to accept it.
        if (out.size() < 88) return false;
        qToLittleEndian<quint32>(quint32(out.size()), out.data() + 48);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        // Success needs every byte written and flushed.
        const bool ok = f.write(out) == out.size() && f.flush();
        f.close();
        return ok;
    }

private:
    // A pen counts only with a visible style and a brush to paint it with.
    bool hasPen() const { return m_pen.style() != Qt::NoPen && m_pen.brush().style() != Qt::NoBrush; }
    bool hasBrush() const { return m_brush.style() != Qt::NoBrush; }

    QColor brushColor() const
    {
        // Gradients fall back to a solid fill in their first stop colour, e.g. a red-to-blue
        // gradient fills red.
        if (const QGradient* g = m_brush.gradient(); g && !g->stops().isEmpty()) return g->stops().first().second;
        return m_brush.color();
    }

    void selectPen(bool on)
    {
        if (!on) {
            SelectObject(m_dc, m_nullPen);
            return;
        }
        const double scale = std::hypot(m_transform.m11(), m_transform.m12());
        // Cosmetic pens keep their integer width with a minimum of 1, so width 0 draws 1 wide;
        // other pens scale with the transform, e.g. 1.5 at scale 2 becomes 3.
        const int width = m_pen.isCosmetic() ? (std::max)(1, m_pen.width())
                                             : (std::max)(1, int(std::lround(m_pen.widthF() * scale)));
        int style = PS_SOLID;
        switch (m_pen.style()) {
        case Qt::DashLine: style = PS_DASH; break;
        case Qt::DotLine: style = PS_DOT; break;
        case Qt::DashDotLine: style = PS_DASHDOT; break;
        case Qt::DashDotDotLine: style = PS_DASHDOTDOT; break;
        // Styles without a match, custom dashes included, are drawn solid.
        default: break;
        }
        HPEN pen = CreatePen(style, width, colorRef(m_pen.color()));
        if (!pen) return;
        // The new pen is selected before the old one is deleted, since a pen still selected in the
        // context must not be deleted.
        SelectObject(m_dc, pen);
        replace(m_curPen, pen);
    }
    void selectBrush()
    {
        HBRUSH brush = CreateSolidBrush(colorRef(brushColor()));
        if (!brush) return;
        SelectObject(m_dc, brush);
        replace(m_curBrush, brush);
    }
    template <class H>
    void replace(H& slot, H fresh)
    {
        if (slot) DeleteObject(slot);
        slot = fresh;
    }
    void dropObjects()
    {
        if (m_curPen) DeleteObject(m_curPen);
        if (m_curBrush) DeleteObject(m_curBrush);
        m_curPen = 0;
        m_curBrush = 0;
    }

    static std::vector<POINT> toPoints(const QPolygonF& poly)
    {
        std::vector<POINT> pts;
        pts.reserve(poly.size());
        for (const QPointF& p : poly) pts.push_back(POINT{LONG(std::lround(p.x())), LONG(std::lround(p.y()))});
        return pts;
    }
    void polyline(const QPolygonF& poly)
    {
        if (poly.size() < 2) return;
        const auto pts = toPoints(poly);
        Polyline(m_dc, pts.data(), INT(pts.size()));
    }
    void polygon(const QPolygonF& poly, bool)
    {
        if (poly.size() < 3) return;
        const auto pts = toPoints(poly);
        Polygon(m_dc, pts.data(), INT(pts.size()));
    }

    // Zero means no open device context.
    HDC m_dc = 0;
    // Only the current pen and brush are owned and deleted; the null ones are stock objects.
    HPEN m_nullPen = 0, m_curPen = 0;
    HBRUSH m_nullBrush = 0, m_curBrush = 0;
    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
    QPointF m_brushOrigin;
    // Each entry is a complete image record, indexed by its marker number minus kImageMarker.
    std::vector<QByteArray> m_images;
    static constexpr quint32 kImageMarker = 7770000;
};

Metafile::Metafile(const QString& fileName, const QSize& size)
    : m_size(size), m_fileName(fileName), m_engine(std::make_unique<MetafileEngine>())
{
    // An empty size or a failed open leaves no engine, so isOpen and finish report false and the
    // painter gets no paint engine.
    if (size.isEmpty() || !m_engine->open(fileName, size)) m_engine.reset();
}

Metafile::~Metafile()
{
    // The destructor finishes the file if nobody did, so the file is completed even without an
    // explicit call.
    finish();
}

bool Metafile::isOpen() const
{
    return m_engine && m_engine->isOpen();
}

bool Metafile::finish()
{
    // The outcome is decided at the first call and returned unchanged afterwards.
    if (m_finished) return m_result;
    m_finished = true;
    if (!m_engine) return m_result = false;
    if (m_engine->isActive()) return m_result = false;  // the painter still draws
    m_engine->close();
    // Images are put in place first, then the rewritten file is checked as a whole.
    m_result = m_engine->placeImages(m_fileName) && metafileComplete(m_fileName);
    return m_result;
}

QPaintEngine* Metafile::paintEngine() const
{
    return m_engine.get();
}

int Metafile::metric(PaintDeviceMetric metric) const
{
    switch (metric) {
    case PdmWidth: return m_size.width();
    case PdmHeight: return m_size.height();
    // Millimetres assume 96 dots per inch like the frame set in open; e.g. 960 pixels give 254 mm.
    case PdmWidthMM: return int(std::lround(m_size.width() * 25.4 / 96));
    case PdmHeightMM: return int(std::lround(m_size.height() * 25.4 / 96));
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return 96;
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    // Any metric not listed reports 0.
    default: return 0;
    }
}

} // namespace orvo::platform
