#include <orvo/platform/ClampSpinBox.h>

#include <algorithm>

namespace orvo::platform {

ClampSpinBox::ClampSpinBox(QWidget* parent) : QSpinBox(parent)
{
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

QValidator::State ClampSpinBox::validate(QString& input, int& pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state != QValidator::Invalid)
        return state;
    // A whole number out of range is typed on; it is brought within the range when the box is
    // left or Enter is pressed.
    bool ok = false;
    const QString digits = input.trimmed().remove(prefix()).remove(suffix()).trimmed();
    digits.toLongLong(&ok);
    return ok ? QValidator::Intermediate : QValidator::Invalid;
}

void ClampSpinBox::fixup(QString& input) const
{
    bool ok = false;
    const QString digits = input.trimmed().remove(prefix()).remove(suffix()).trimmed();
    const qlonglong v = digits.toLongLong(&ok);
    if (ok) {
        input = textFromValue(int(std::clamp<qlonglong>(v, minimum(), maximum())));
        return;
    }
    QSpinBox::fixup(input);
}

} // namespace orvo::platform
