// The library's own modal message box: a centred, word-wrapped text with OK and optionally Cancel.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace orvobox {

class TfmMsgBox : public QDialog {
    Q_OBJECT
public:
    explicit TfmMsgBox(QWidget* parent = nullptr);

    // Modal through the dialog service (id "TfmMsgBox"): 1 for "&Ok", 2 for "&Annuler".
    int ShowModal(const QString& Caption, const QString& Message, bool ShowCancel);

    QLabel* Label1 = nullptr;
    QPushButton* B_OK = nullptr;
    QPushButton* B_Cancel = nullptr;
};

} // namespace orvobox
