#pragma once
// The small shared windows of Orvo99: the please-wait window, the confirmation box, the about
// box (also the splash screen), the text-input box, the new-prescriber dialog and the
// measurement-kind dialog.
#include <QDialog>
#include <QPointer>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace orvo99 {

// Please-wait window: one line of text, shown modelessly and painted at once.
class TfmDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TfmDisplay(QWidget* parent = nullptr);
    // Creates the window when none exists, sets the text (and the title, when given), shows and
    // paints it at once.
    static TfmDisplay* Show(const QString& text, const QString& title = QString());
    // Closes (and frees) the window when there is one.
    static void CloseIt();
    static TfmDisplay* instance();
    QLabel* labMsg = nullptr;
};

// Confirmation box: "&Ok" gives mrOk, "&Annuler" mrCancel. Shown through the dialog service
// under the id "F_Confirm".
class TF_Confirm : public QDialog {
    Q_OBJECT
public:
    explicit TF_Confirm(QWidget* parent = nullptr);
    // A question whose "&Ok" goes on: "&Ok" is the default answer (Enter).
    int ShowModal(const QString& text);
    // A question whose "&Ok" deletes: "&Annuler" is the default answer and has the focus, so
    // that Enter keeps the data.
    int AskDelete(const QString& text);
    // A question whose "&Ok" ends the program: "&Annuler" is the default answer too.
    int AskQuit(const QString& text);
    QLabel* labMsg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    int ask(const QString& text, QPushButton* byDefault);
};
// The box created at start-up (created on first use when missing).
TF_Confirm* F_Confirm();
void DestroyConfirm();

// About box, shown as the splash screen at start-up.
class TF_About : public QDialog {
    Q_OBJECT
public:
    explicit TF_About(QWidget* parent = nullptr);
    void FormCreate();
    void btnCloseClick();
    // The splash becomes an about box: "&Ok" shown, wait text hidden.
    void becomeAboutBox();
    QLabel* labVersion = nullptr;
    QLabel* dllVersion = nullptr;
    QLabel* lbPlate = nullptr;
    QLabel* labWait = nullptr;
    QLabel* picture = nullptr;
    QPlainTextEdit* memo = nullptr;
    QPushButton* btnClose = nullptr;
};
// "OrvoBox V" followed by version × 0.01 with two decimals.
QString libraryVersionText(int versionInt);
// The wait text of the splash for a language.
QString splashWaitText(int language);

// Text-input box.
class TfmInputBox : public QDialog {
    Q_OBJECT
public:
    explicit TfmInputBox(QWidget* parent = nullptr);
    // The edit's text when the result is OK, else empty. output: the label text.
    QString ShowModal(const QString& title, const QString& output, const QString& defaultText);
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
};
TfmInputBox* fmInputBox();

// New prescriber: name and first name.
class TfmNewPres : public QDialog {
    Q_OBJECT
public:
    explicit TfmNewPres(QWidget* parent = nullptr);
    int ShowModal(const QString& name, const QString& firstName);
    QLineEdit* edName = nullptr;
    QLineEdit* edFirstName = nullptr;
};
TfmNewPres* fmNewPres();

// Kind of a new measurement.
class TfmType : public QDialog {
    Q_OBJECT
public:
    explicit TfmType(QWidget* parent = nullptr);
    int typeIndex() const;
    void setTypeIndex(int index);   // as a click in the radio group
    void RG_TypeClick();
    QGroupBox* RG_Type = nullptr;
    QButtonGroup* group = nullptr;
    QCheckBox* cbDia = nullptr;
};

// Creates the shared boxes of the start-up (confirmation, input box, new prescriber).
void CreateSharedDialogs();
void DestroySharedDialogs();

} // namespace orvo99
