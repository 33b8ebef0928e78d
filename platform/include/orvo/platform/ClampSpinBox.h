#pragma once
// A spin box that takes a number typed beyond its range and brings it back to the nearest bound,
// which it then shows: 999 typed into a box of 50 to 190 becomes 190, not 99 (a plain spin box
// refuses the last digit). Designer forms promote a QSpinBox to it (header
// <orvo/platform/ClampSpinBox.h>, class orvo::platform::ClampSpinBox).
#include <QSpinBox>

namespace orvo::platform {

class ClampSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit ClampSpinBox(QWidget* parent = nullptr);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

} // namespace orvo::platform
