/*
 * Base of the parameter dialogs. It sets the shared title and modality, lays out
 * caption/field/unit rows with OK and Cancel below them, and wires numeric fields so their
 * handlers and key filter run until the dialog is accepted. acceptUnless either shows an error in
 * the library's message box and leaves the dialog open, or marks it validated and closes it with
 * mrOk. runModal folds every result other than OK into Cancel. layOut creates the buttons, so it
 * is called once, after the fields exist.
 */
#include "dialogs/ParamDialog.h"

#include "dialogs/DialogUtil.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"

#include <orvo/platform/DialogService.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvobox {

using namespace dialogutil;

TfmParamDialog::TfmParamDialog(const QString& objectName, Qt::WindowFlags flags, QWidget* parent)
    : QDialog(parent, flags | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(objectName);
    setWindowTitle(QStringLiteral("Paramètres d'acquisition"));
    setModal(true);
}

// Each row puts its caption in column 0 and its field in column 1; a unit label goes in column 2
// only when the unit is non-empty. The optional widget sits above the grid.
void TfmParamDialog::layOut(QWidget* above, std::initializer_list<Row> rows) {
    // created after the fields: the focus goes through the fields first
    btnOK = new QPushButton(QStringLiteral("&Ok"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    auto* grid = new QGridLayout;
    int line = 0;
    for (const Row& r : rows) {
        grid->addWidget(new QLabel(r.caption, this), line, 0);
        grid->addWidget(r.field, line, 1);
        if (!r.unit.isEmpty()) grid->addWidget(new QLabel(r.unit, this), line, 2);
        ++line;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* top = new QVBoxLayout(this);
    if (above) top->addWidget(above);
    top->addLayout(grid);
    top->addLayout(buttons);
}

void TfmParamDialog::numericField(QLineEdit* edit, const std::function<void()>& changed,
                                  const std::function<void()>& finished) {
    // Once acceptUnless sets m_validated, later text changes and editingFinished signals, such as
    // the one sent when focus leaves as the dialog closes, no longer run the handlers.
    connect(edit, &QLineEdit::textChanged, this, [this, changed](const QString&) {
        if (!m_validated) changed();
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, finished] {
        if (!m_validated) finished();
    });
    // The dialog filters this edit's keys, and listing it in m_numeric turns on the digit check
    // for it.
    edit->installEventFilter(this);
    m_numeric << edit;
}

void TfmParamDialog::editBackground(QWidget* w) {
    applyEditBackground(w, qcolor(clEditBackground));
    registerEditBackground(w);
}

int TfmParamDialog::runModal(const QString& id) {
    const int r = orvo::platform::dialogs().execDialog(this, id);
    // Any result other than mrOk, including closing from the title bar, becomes mrCancel.
    return r == orvo::platform::mrOk ? r : orvo::platform::mrCancel;
}

void TfmParamDialog::acceptUnless(const QString& error) {
    // A non-empty error keeps the dialog open after the message; m_validated stays unset, so the
    // field handlers keep running.
    if (!error.isEmpty()) {
        libMessageBox(QStringLiteral("Erreur"), error, false);
        return;
    }
    // Set before done() so that signals sent while the dialog closes skip the field handlers.
    m_validated = true;
    done(orvo::platform::mrOk);
}

void TfmParamDialog::btnCancelClick() { done(orvo::platform::mrCancel); }

bool TfmParamDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // Return and Enter move focus to the next field instead of pressing the default OK button,
        // and the key is consumed.
        if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        // For a registered numeric edit, a refused key is swallowed before it reaches the edit:
        // "a" is dropped, while "5" and "," pass.
        for (QLineEdit* e : m_numeric)
            if (e == watched && !numericKeyAllowed(ke->text())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace orvobox
