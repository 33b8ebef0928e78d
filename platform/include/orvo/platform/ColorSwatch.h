#pragma once
// A rectangle filled with its brush (the class library's shape), with a Tag; a faint outline
// keeps a white swatch visible on a light page.
// Clicking it with any mouse button emits mousePressed.
#include <QColor>
#include <QWidget>

namespace orvo::platform {

class TColorSwatch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor brushColor READ brushColor WRITE setBrushColor NOTIFY brushChanged)
    Q_PROPERTY(Qt::BrushStyle brushStyle READ brushStyle WRITE setBrushStyle NOTIFY brushChanged)
    Q_PROPERTY(int Tag READ tag WRITE setTag)
public:
    explicit TColorSwatch(QWidget* parent = nullptr);

    QColor brushColor() const { return color_; }
    void setBrushColor(const QColor& c);
    Qt::BrushStyle brushStyle() const { return style_; }
    void setBrushStyle(Qt::BrushStyle s);
    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    QSize sizeHint() const override { return {25, 25}; }

signals:
    void brushChanged();
    void mousePressed(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QColor color_ = Qt::white;
    Qt::BrushStyle style_ = Qt::SolidPattern;
    int tag_ = 0;
};

} // namespace orvo::platform
