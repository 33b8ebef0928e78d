#pragma once
// GradientBackground: a widget that paints a two-colour gradient over its whole area, top to
// bottom (or left to right); its children are laid on it as on any widget. Used as the
// background of dialogs.
#include <QColor>
#include <QWidget>

namespace orvo::platform {

class GradientBackground : public QWidget {
    Q_OBJECT
public:
    explicit GradientBackground(QWidget* parent = nullptr);

    QColor beginColor() const { return m_begin; }
    QColor endColor() const { return m_end; }
    void setColors(const QColor& begin, const QColor& end);
    bool vertical() const { return m_vertical; }
    void setVertical(bool on);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_begin;
    QColor m_end;
    bool m_vertical = true;
};

} // namespace orvo::platform
