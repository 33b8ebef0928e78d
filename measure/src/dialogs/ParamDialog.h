// What the library's acquisition-parameter dialogs share: the title, the grid of captions,
// fields and units above "&Ok" and "&Annuler", the numeric fields that take only numbers and
// whose Enter moves on, the recomputation of a field's change until OK has validated the values,
// and the modal run through the dialog service.
#pragma once

#include <QDialog>

#include <functional>
#include <initializer_list>

class QLineEdit;
class QPushButton;

namespace orvobox {

class TfmParamDialog : public QDialog {
    Q_OBJECT
public:
    // "&Ok" checks and validates the values; "&Annuler" closes with Cancel.
    virtual void btnOKClick() = 0;
    virtual void btnCancelClick();

    QPushButton *btnOK = nullptr, *btnCancel = nullptr;

protected:
    // One line of the grid: a caption, its field and an optional unit.
    struct Row {
        QString caption;
        QWidget* field;
        QString unit;
    };
    TfmParamDialog(const QString& objectName, Qt::WindowFlags flags, QWidget* parent);
    // Creates and wires the buttons and lays the dialog out: `above` (when given), the grid of
    // rows, the buttons.
    void layOut(QWidget* above, std::initializer_list<Row> rows);
    // A field the user types a number in: its change and the end of its editing run `recompute`
    // until OK has validated the values (closing the dialog ends the editing and must recompute
    // nothing).
    void numericField(QLineEdit* edit, const std::function<void()>& changed, const std::function<void()>& finished);
    // A field on the edit background colour.
    void editBackground(QWidget* w);
    // Runs the dialog modally as `id`: OK (1) only after a valid OK, Cancel (2) otherwise.
    int runModal(const QString& id);
    // OK's check: an error is shown and keeps the dialog open; none validates and closes it.
    void acceptUnless(const QString& error);

    bool eventFilter(QObject* watched, QEvent* event) override;

    bool m_validated = false;   // OK accepted the values: they stay as validated

private:
    QList<QLineEdit*> m_numeric;
};

} // namespace orvobox
