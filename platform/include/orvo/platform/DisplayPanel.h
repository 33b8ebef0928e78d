#pragma once
// A panel whose painting can be handed to a handler, so that the measurement library can draw
// into it through its window handle.
#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>

class QPainter;

namespace orvo::platform {

class TDisplayPanel : public QFrame {
    Q_OBJECT
public:
    explicit TDisplayPanel(QWidget* parent = nullptr);

    // When true the panel does not paint itself: each paint calls OnPaint(this) (and shows only
    // its colour when OnPaint is not set). When false it paints as an ordinary panel: its colour,
    // its frame and its caption.
    bool ActiveOnPaint = false;
    std::function<void(QObject* sender)> OnPaint;

    // The panel's colour (the background every paint starts from).
    QColor Color() const;
    void setColor(const QColor& c);
    // Text centred on the panel when it paints itself.
    QString Caption() const { return m_caption; }
    void setCaption(const QString& text);

    // Blanks the whole panel to its colour, also what was drawn into it through its window
    // handle. Inside OnPaint it paints at once; elsewhere the panel is repainted at once.
    void Clear();
    // The painter of the paint in progress (valid inside OnPaint only, else null).
    QPainter* Canvas() const { return m_canvas; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void followColor();
    QString m_caption;
    QPainter* m_canvas = nullptr;
    bool m_filled = false;   // Clear filled the whole panel in the paint in progress
};

} // namespace orvo::platform
