#include <orvo/platform/MaskEdit.h>

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace orvo::platform {

MaskEdit::MaskEdit(QWidget* parent) : QLineEdit(parent) {}

MaskEdit::MaskEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

// The positions of the input mask as QLineEdit lays them out: "<", ">", "!" and the reserved
// "[]{}" take no position, "\" makes the next character a literal, the mask characters below
// are typed positions, anything else is a literal. The blank follows the first ';'.
MaskEdit::Layout MaskEdit::layout() const
{
    Layout l;
    const QString full = inputMask();
    if (full.isEmpty())
        return l;
    const qsizetype semicolon = full.indexOf(QLatin1Char(';'));
    const QString mask = semicolon < 0 ? full : full.left(semicolon);
    l.blank = semicolon >= 0 && semicolon + 1 < full.size() ? full.at(semicolon + 1) : QLatin1Char(' ');
    static const QString typed = QStringLiteral("AaNnXx9D0d#HhBb");
    bool escape = false;
    for (const QChar c : mask) {
        if (escape) {
            l.literal << true;
            escape = false;
        } else if (c == QLatin1Char('\\')) {
            escape = true;
        } else if (!QStringLiteral("<>![]{}").contains(c)) {
            l.literal << !typed.contains(c);
        }
    }
    return l;
}

int MaskEdit::placeForClick(int clicked) const
{
    const Layout l = layout();
    const int n = int(l.literal.size());
    if (n == 0)
        return clicked;
    const QString shown = displayText();
    auto typed = [&](int i) { return i < shown.size() && shown.at(i) != l.blank; };
    int next = std::max(0, clicked);
    while (next < n && l.literal[next])
        ++next;
    if (next < n && typed(next))
        return next;
    for (int i = 0; i < n; ++i)
        if (!l.literal[i] && !typed(i))
            return i;
    for (int i = n - 1; i >= 0; --i)
        if (!l.literal[i])
            return std::min(clicked, i);
    return clicked;
}

void MaskEdit::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    if (e->button() != Qt::LeftButton || (e->modifiers() & Qt::ShiftModifier) || hasSelectedText() ||
        inputMask().isEmpty())
        return;
    // From the position under the pointer: the line edit itself moves a click on a literal
    // towards where its cursor was.
    const int place = placeForClick(cursorPositionAt(e->position().toPoint()));
    if (place != cursorPosition())
        setCursorPosition(place);
}

void MaskEdit::keyPressEvent(QKeyEvent* e)
{
    const QString text = e->text();
    const bool character = !text.isEmpty() && text.at(0).isPrint() &&
                           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (character && !isReadOnly() && !hasSelectedText()) {
        const Layout l = layout();
        const int at = cursorPosition();
        bool room = l.literal.isEmpty();
        for (int i = at; i < l.literal.size() && !room; ++i)
            room = !l.literal[i];
        if (!room)
            setCursorPosition(placeForClick(at));
    }
    QLineEdit::keyPressEvent(e);
}

} // namespace orvo::platform
