#pragma once
// A line edit whose input mask a mouse click cannot strand.
//
// A plain QLineEdit with an input mask puts the cursor where the pointer is: a click right of
// the typed text lands after the mask's last position, where nothing can be typed. MaskEdit
// places the cursor by what the field holds:
//   - a click on a typed character keeps the cursor there (on a literal: before the typed
//     character that follows it), so a character can be typed over;
//   - a click anywhere else (a blank position, past the text) puts it at the first blank
//     position;
//   - in a field whose every position is typed, a click past the text puts it before the last
//     character, which typing then replaces.
// Typing a character while the cursor is where the mask takes nothing more (its end, Home/End
// keys included) first moves the cursor by the same rule, so a key always enters text.
// Without an input mask it is a plain QLineEdit. Designer forms promote a QLineEdit to it
// (header <orvo/platform/MaskEdit.h>, class orvo::platform::MaskEdit).
#include <QLineEdit>

namespace orvo::platform {

class MaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskEdit(QWidget* parent = nullptr);
    explicit MaskEdit(const QString& text, QWidget* parent = nullptr);

    // The cursor position the rule above gives for a click at position clicked (0 .. the
    // mask's length); clicked itself without a mask.
    int placeForClick(int clicked) const;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    struct Layout {
        QList<bool> literal;  // per shown position: a literal of the mask (not typed)
        QChar blank;
    };
    Layout layout() const;
};

} // namespace orvo::platform
