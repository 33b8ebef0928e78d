/*
 * Implements the modal message box. The constructor builds a label over a centred row of OK and
 * Cancel buttons, whose clicks end the dialog with mrOk or mrCancel. ShowModal fills in the
 * caption and text, sizes the label to the longest line and runs the box through the dialog
 * service. It then maps any other result onto a button. The same box can be shown again and again,
 * because each call resets the Cancel button's visibility, the title, the text and the width.
 */
#include "dialogs/MsgBox.h"

#include <orvo/platform/DialogService.h>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

namespace orvobox {

namespace {
// Label width bounds in pixels: even short messages get 220 px, and longer lines wrap at 440 px.
constexpr int kMinTextWidth = 220;
constexpr int kMaxTextWidth = 440;
} // namespace

TfmMsgBox::TfmMsgBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fmMsgBox"));
    setModal(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setTextFormat(Qt::PlainText); // messages are shown as written, never as markup
    B_OK = new QPushButton(QStringLiteral("&Ok"), this);
    B_OK->setObjectName(QStringLiteral("B_OK"));
    B_OK->setDefault(true);
    B_Cancel = new QPushButton(QStringLiteral("&Annuler"), this);
    B_Cancel->setObjectName(QStringLiteral("B_Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(B_OK);
    buttons->addWidget(B_Cancel);
    buttons->addStretch();
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(16, 14, 16, 12);
    top->setSpacing(14);
    top->addWidget(Label1);
    top->addLayout(buttons);
    // A dialog border: the box takes the size of its text and buttons.
    top->setSizeConstraint(QLayout::SetFixedSize);
    connect(B_OK, &QPushButton::clicked, this, [this] { done(orvo::platform::mrOk); });
    connect(B_Cancel, &QPushButton::clicked, this, [this] { done(orvo::platform::mrCancel); });
    setWindowState(Qt::WindowNoState);
}

int TfmMsgBox::ShowModal(const QString& Caption, const QString& Message, bool ShowCancel) {
    // Visibility is set on every call, since one box serves calls both with and without Cancel.
    B_Cancel->setVisible(ShowCancel);
    setWindowTitle(Caption);
    Label1->setText(Message);
    // Short messages stay on one line; longer ones wrap at a readable width.
    const QFontMetrics fm(Label1->font());
    int longest = 0;
    // The text is split on any line ending, so the width follows its longest line; "OK\r\nA longer
    // line" is measured by its second line.
    for (const QString& line : Message.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
        longest = std::max(longest, fm.horizontalAdvance(line));
    // One average character is added as margin, then the result is clamped: a 100 px line gives
    // 220 px, and a 600 px line gives 440 px and wraps.
    Label1->setFixedWidth(std::clamp(longest + fm.averageCharWidth(), kMinTextWidth, kMaxTextWidth));
    // Resizes the box to the new label width before it is shown.
    adjustSize();
    int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("TfmMsgBox"));
    // Closing the box counts as Cancel when offered, else as OK.
    if (r != orvo::platform::mrOk && r != orvo::platform::mrCancel) r = ShowCancel ? orvo::platform::mrCancel : orvo::platform::mrOk;
    // Cancel is honoured only when its button was shown, so a box without Cancel always returns
    // mrOk.
    if (r == orvo::platform::mrCancel && !ShowCancel) r = orvo::platform::mrOk;
    return r;
}

} // namespace orvobox
