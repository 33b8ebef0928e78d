#include "dialogs/MsgBox.h"

#include <orvo/platform/DialogService.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvobox {

TfmMsgBox::TfmMsgBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fmMsgBox"));
    setModal(true);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(240);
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
    top->addWidget(Label1);
    top->addLayout(buttons);
    connect(B_OK, &QPushButton::clicked, this, [this] { done(orvo::platform::mrOk); });
    connect(B_Cancel, &QPushButton::clicked, this, [this] { done(orvo::platform::mrCancel); });
    setWindowState(Qt::WindowNoState);
}

int TfmMsgBox::ShowModal(const QString& Caption, const QString& Message, bool ShowCancel) {
    B_Cancel->setVisible(ShowCancel);
    setWindowTitle(Caption);
    Label1->setText(Message);
    int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("TfmMsgBox"));
    // Closing the box counts as Cancel when offered, else as OK.
    if (r != orvo::platform::mrOk && r != orvo::platform::mrCancel) r = ShowCancel ? orvo::platform::mrCancel : orvo::platform::mrOk;
    if (r == orvo::platform::mrCancel && !ShowCancel) r = orvo::platform::mrOk;
    return r;
}

} // namespace orvobox
