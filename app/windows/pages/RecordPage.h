#pragma once
// What the patient, examination and measurement pages share: a tool bar of six commands (New,
// Search, Modify, Validate, Cancel, Delete) bound to the main window's handlers, which hand each
// command to the page shown, and the edit state of the page's fields.
#include <QWidget>

#include <exception>

class QToolButton;
namespace dbe { class Table; }

namespace orvo99 {

class TF_Data;
class TfmOrvoMain;

class RecordPage : public QWidget {
    Q_OBJECT
public:
    // The commands in the order of their keys F2 to F7.
    struct Commands {
        QToolButton *New, *Search, *Modify, *Validate, *Cancel, *Delete;
    };

    RecordPage(TfmOrvoMain& main, TF_Data* data);
    const Commands& commands() const { return commands_; }

    // New starts a row, Modify the edit of the current one; both raise on failure. Validate posts
    // the row, Cancel drops it; both show what goes wrong. Delete asks and deletes the current row
    // with everything under it; it answers false when nothing was asked for or the operator
    // refused, and raises when the deletion fails.
    virtual void New() = 0;
    virtual void Modify() = 0;
    virtual void Validate() = 0;
    virtual void Cancel() = 0;
    virtual bool Delete() = 0;
    // The page's fields and commands for its edit state (on) or its browse state (off).
    virtual void setEditing(bool on) = 0;
    // In browse state: the commands that the current rows allow.
    virtual void updateCommands() = 0;

protected:
    // Binds the tool bar to the window's handlers; the delete button's Tag names the page.
    void setCommands(const Commands& commands);
    // The operator new rows take: the one chosen in the options (currentOperatorKey), 0 when
    // nobody is chosen, wherever the operator table stands.
    static int currentOperator();
    // With IniLockTables the table of a new row is write-locked until the row is posted or
    // dropped: locks, runs start (which appends the row) and releases the lock when that fails.
    template <class F>
    static void startNewRow(dbe::Table& t, F&& start)
    {
        lockForNewRow(t);
        try {
            start();
        } catch (...) {
            unlockIfInserting(t, true);
            throw;
        }
    }
    static void lockForNewRow(dbe::Table& t);
    static void unlockIfInserting(dbe::Table& t, bool wasInserting);
    // The question through TF_Confirm (translated by confirm, with what it is about on lines of
    // its own below it); true when answered OK.
    static bool ask(const QString& question);
    static bool confirm(const QString& french, const QString& about = QString());
    // A question whose OK deletes: Enter answers "&Annuler". True when answered OK.
    static bool confirmDelete(const QString& french, const QString& about = QString());
    // Whom a question that deletes or changes a record is about: the current patient, with her
    // birth date so that namesakes are told apart (PatientNamed).
    QString patientAsked() const;
    // A name typed into a look-up list that the list does not hold: once confirmed ("<what> :
    // "<text>"") a row of that name is added to the table, the list's dataset is read again and
    // the row being edited takes the new key in its field. Returns whether the name was added.
    bool addLookupName(dbe::Table& table, const char* keyField, dbe::Table& list, dbe::Table& edited,
                       const char* field, const QString& what, const QString& text);

    // A post refused because another workstation changed or deleted the row since it was
    // shown (the engine's RecChanged, RecNotFound), or deleted the row a new one hangs on
    // (MasterMissing); None for any other error.
    enum class Refusal { None, Changed, Deleted, ParentGone };
    static Refusal refusalOf(const std::exception& e);
    // After another workstation deleted the row being edited or the one it hangs on: the rows
    // being edited are dropped, the page leaves its edit state, and the patients, examinations
    // and measurements are read again as the files hold them now.
    void showRowsAsTheyAre(int pageMode);

    TfmOrvoMain& main_;
    TF_Data* data_;

private:
    Commands commands_{};
};

} // namespace orvo99
