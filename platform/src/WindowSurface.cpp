/*
 * Keeps a transparent overlay child above a window, holding an image the size of that window. The
 * overlay ignores the mouse and focus, follows the parent's size through an event filter, and
 * raises itself over children added later. It tracks which area holds opaque pixels, so paintEvent
 * can copy those rows straight into a plain image backing store instead of blending them. A blank
 * flag lets clear and paint skip work while nothing has been drawn. No update is requested while
 * any ancestor is painting.
 */
#include <orvo/platform/WindowSurface.h>

#include <QEvent>
#include <QPaintEvent>
#include <QPaintEngine>
#include <QPainter>

#include <cstring>

namespace orvo::platform {

namespace {
// of() and opaqueOf() find an existing surface by this object name among the window's direct
// children.
const QString kName = QStringLiteral("OrvoBoxDrawSurface");
}

WindowSurface::WindowSurface(QWidget* window) : QWidget(window)
{
    setObjectName(kName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // Filtering the parent's events keeps the surface at the parent's size and above children
    // added later.
    window->installEventFilter(this);
    follow();
    show();
    raise();
}

WindowSurface* WindowSurface::of(QWidget* window, bool create)
{
    if (!window) return nullptr;
    // Only a direct child counts, so a surface belonging to a nested widget is never returned for
    // its ancestor window.
    auto* s = window->findChild<WindowSurface*>(kName, Qt::FindDirectChildrenOnly);
    if (!s && create) s = new WindowSurface(window);
    if (s) s->ensureSize();
    return s;
}

void WindowSurface::ensureSize()
{
    // The size is at least 1x1, so the image is never null even for an empty window.
    const QSize s = parentWidget()->size().expandedTo(QSize(1, 1));
    if (m_image.size() == s) return;
    QImage n(s, QImage::Format_ARGB32_Premultiplied);
    n.fill(Qt::transparent);
    // Old pixels are kept at the top-left across a resize, unless the surface is blank; the opaque
    // region is then cut to the new bounds.
    if (!m_image.isNull() && !m_blank) {
        QPainter p(&n);
        // Source mode copies pixels, alpha included, rather than blending them over the
        // transparent fill.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, m_image);
    }
    m_image = n;
    m_opaque &= QRect(QPoint(), s);
}

void WindowSurface::follow()
{
    setGeometry(parentWidget()->rect());
    ensureSize();
}

bool WindowSurface::parentPainting() const
{
    for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (w->testAttribute(Qt::WA_WState_InPaintEvent)) return true;
    return false;
}

void WindowSurface::changed(const QRect& area, Cover cover)
{
    // Opaque adds the area, clipped to the image, to what paintEvent may copy; Unknown removes it;
    // any other cover leaves the region unchanged.
    if (cover == Cover::Opaque)
        m_opaque += area & m_image.rect();
    else if (cover == Cover::Unknown)
        m_opaque -= area;
    raise();
    if (!parentPainting()) update(area);
}

bool WindowSurface::adopt(QImage&& picture)
{
    ensureSize();
    // Only a picture of the exact surface size in RGB32 is taken. It replaces the image without a
    // pixel copy, and afterwards the whole surface counts as opaque.
    if (picture.size() != m_image.size() || picture.format() != QImage::Format_RGB32) return false;
    // An RGB32 pixel is 0xffRRGGBB: the same bits as an opaque premultiplied one.
    if (!picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied)) return false;
    m_image = std::move(picture);
    m_blank = false;
    m_opaque = QRegion(m_image.rect());
    raise();
    if (!parentPainting()) update();
    return true;
}

QRegion WindowSurface::opaqueOf(QWidget* window)
{
    const WindowSurface* s = window ? window->findChild<WindowSurface*>(kName, Qt::FindDirectChildrenOnly) : nullptr;
    return s ? s->m_opaque : QRegion();
}

void WindowSurface::clear()
{
    ensureSize();
    m_opaque = QRegion();
    // The opaque region is emptied even when the image is already blank.
    if (m_blank) return;   // nothing drawn since the last clear: nothing changes
    m_image.fill(Qt::transparent);
    m_blank = true;
    if (!parentPainting()) update();
}

void WindowSurface::clearOf(QWidget* window)
{
    if (WindowSurface* s = of(window, false)) s->clear();
}

bool WindowSurface::eventFilter(QObject* o, QEvent* e)
{
    if (o == parentWidget() && e->type() == QEvent::Resize) follow();
    // A child added later would otherwise stack above the surface and hide it.
    if (o == parentWidget() && e->type() == QEvent::ChildAdded) raise();
    return false;
}

void WindowSurface::paintEvent(QPaintEvent* e)
{
    // A blank surface paints nothing, so the window shows through everywhere.
    if (m_blank) return;
    QPainter p(this);
    QRegion rest = e->region();
    // Over a plain backing image (unscaled, 32 bits a pixel), opaque parts are copied line by
    // line: blending an opaque pixel gives that pixel.
    QPaintDevice* device = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    auto* target = device && device->devType() == QInternal::Image ? static_cast<QImage*>(device) : nullptr;
    const QTransform& at = p.deviceTransform();
    // The fast path needs a QImage target at ratio 1, at most a translation, and 4-byte pixels in
    // a format whose opaque bits match.
    if (target && target->devicePixelRatio() == 1 && at.type() <= QTransform::TxTranslate &&
        (target->format() == QImage::Format_ARGB32_Premultiplied || target->format() == QImage::Format_RGB32)) {
        const QRegion copied = rest & m_opaque;
        // For example, with a shift of (10, 20), row 3 of a rect starting at x = 5 goes to target
        // scanline 23, starting at byte (5 + 10) * 4 = 60.
        const QPoint shift(qRound(at.dx()), qRound(at.dy()));
        const QRect bounds = target->rect().translated(-shift);
        for (const QRect& r0 : copied) {
            // Clipping to the target's bounds keeps every row and byte offset inside the target
            // image.
            const QRect r = r0 & bounds;
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::memcpy(target->scanLine(y + shift.y()) + (r.left() + shift.x()) * 4,
                            m_image.constScanLine(y) + r.left() * 4, size_t(r.width()) * 4);
        }
        rest -= copied;
    }
    // What remains is non-opaque, or everything when the fast path does not apply; it is drawn
    // with normal QPainter blending.
    for (const QRect& r : rest) p.drawImage(r, m_image, r);
}

} // namespace orvo::platform
