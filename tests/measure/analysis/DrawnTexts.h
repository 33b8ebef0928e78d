#pragma once
// The texts a drawing puts on paper, read back: a paint device that keeps every text drawn on
// it with the box it takes (in the device's pixels), so that a test can ask whether a chart
// saved at a report's size prints a text whole.
#include <QFontMetricsF>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTextItem>
#include <QTransform>

namespace orvobox::test {

class DrawnTexts : public QPaintDevice {
public:
    struct Text {
        QString text;
        QRectF box;  // baseline origin to the advance, ascent to descent, transformed
    };

    explicit DrawnTexts(QSize size) : size_(size), engine_(this) {}

    const QList<Text>& texts() const { return texts_; }
    // The first text that starts with prefix, or an empty one.
    Text find(const QString& prefix) const
    {
        for (const Text& t : texts_)
            if (t.text.startsWith(prefix)) return t;
        return {};
    }
    // Whether a text lies whole on the device.
    bool inside(const Text& t) const
    {
        return !t.text.isEmpty() && t.box.left() >= 0 && t.box.right() <= size_.width() && t.box.top() >= 0 &&
               t.box.bottom() <= size_.height();
    }

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return 1 << 24;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(DrawnTexts* owner) : QPaintEngine(QPaintEngine::AllFeatures), owner_(owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyTransform) transform_ = state.transform();
        }
        // Only the texts matter.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawLines(const QLineF*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawEllipse(const QRectF&) override {}
        void drawPoints(const QPointF*, int) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            const QFontMetricsF fm(item.font());
            const QRectF box(p.x(), p.y() - fm.ascent(), fm.horizontalAdvance(item.text()), fm.ascent() + fm.descent());
            owner_->texts_.append({item.text(), transform_.mapRect(box)});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        DrawnTexts* owner_;
        QTransform transform_;
    };

    QSize size_;
    mutable Engine engine_;
    QList<Text> texts_;
};

} // namespace orvobox::test
