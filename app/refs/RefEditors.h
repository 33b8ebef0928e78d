#pragma once
// The editors of the reference tables: professions, pathologies, prescribers and operators.
// Each lists its table by name in a grid under a toolbar ("Nouveau" F2, "Modifier" F3,
// "Supprimer" F4, close F5, F6 into the "Rechercher" box, whose upper-case text moves the grid to
// the first name of the list that starts with it: NameSearch.h). Adding or renaming refuses a name (a prescriber's name pair)
// that another row has, whatever its case; deleting a row still referred to opens the deletion
// wizard (TfmChangeRef), or for an operator refuses. Every change refreshes the data module's
// lookup table and tells refChanges(), which the main window follows to redisplay its boxes.
#include <QDialog>
#include <QObject>

#include <memory>

class QLabel;
class QLineEdit;
class QToolButton;

namespace dbe { class Table; }
namespace orvo::platform { class DBGrid; }
namespace Ui { class TfmRefEditor; }

namespace orvo99 {

class NameSearch;

// The reference tables, as refChanges() names them.
enum RefTable : int { rtProfession = 0, rtPathology = 1, rtPrescriber = 2, rtOperator = 3 };

// Tells who follows the reference tables that a row was added, renamed or deleted (the main
// window connects changed() to the refill of its lookup boxes).
class RefChanges : public QObject {
    Q_OBJECT
signals:
    void changed(int table);
};
RefChanges& refChanges();

// What an editor works on.
struct RefEditorKind {
    RefTable table;
    QString title;        // title panel
    QString gridName;     // object name of the grid
    QString addTitle;     // input box caption when adding
    QString renameTitle;  // input box caption when renaming
    QString keyField;     // PK_PRO ...
    QString nameField;    // Nom / NOM
    QString nameIndex;    // the unique, case-insensitive name index
    QString countTable;   // the table whose references block a plain delete
    QString countField;   // its reference field
    int wizardKind;       // TfmChangeRef kind, -1: none (operators)
};

class TfmRefEditor : public QDialog {
    Q_OBJECT
public:
    ~TfmRefEditor() override;

    void B_NewClick();
    void B_ModClick();
    void B_DelClick();
    // The grid to the first row of the list whose name starts with text (the search box's change).
    void edSearchChange(const QString& text);
    const RefEditorKind& kind() const { return kind_; }
    // The editor's table (tProfs, tPaths, tPress, tUsers of the data module).
    dbe::Table* table() const;
    // The data module's lookup table of the same file (tProf, tPath, tPres, tUser).
    dbe::Table* lookup() const;

    QLabel* panTitle = nullptr;
    QLineEdit* edSearch = nullptr;
    QToolButton *B_New = nullptr, *B_Mod = nullptr, *B_Del = nullptr, *B_Close = nullptr;
    orvo::platform::DBGrid* grid = nullptr;

protected:
    TfmRefEditor(const RefEditorKind& kind, QWidget* parent);
    // Wires the common controls (called by the subclass after its form is set up).
    void bind(QLabel* title, QLineEdit* search, QToolButton* n, QToolButton* m, QToolButton* d, QToolButton* c,
              orvo::platform::DBGrid* g);
    void keyReleaseEvent(QKeyEvent* e) override;
    // Adding and renaming for one name field; the prescriber editor has its own.
    virtual void addRow();
    virtual void renameRow();
    // Adds a row of that name unless the name index has it (any case); its key, 0 for none.
    int appendNamed(const QString& name);
    // Asks for a new name of the current row and writes it unless it is empty, unchanged or
    // another row's ("Référence existante !"); true when written.
    bool renameCurrent();
    // The name shown in the wizard.
    virtual QString rowName() const;
    // After a change: the lookup table refreshed, the main window told.
    void changedLookup();
    // The key of another row that has this name on the name index, or 0.
    int otherRowNamed(const QVariantList& names, int ownKey) const;
    int currentKey() const;
    void showMessage(const QString& text);

    RefEditorKind kind_;
    std::unique_ptr<NameSearch> search_;
};

// The editors of one name field, on the shared form.
class TfmOneNameEditor : public TfmRefEditor {
    Q_OBJECT
public:
    ~TfmOneNameEditor() override;
protected:
    TfmOneNameEditor(const RefEditorKind& kind, const QString& objectName, QWidget* parent);
private:
    std::unique_ptr<Ui::TfmRefEditor> ui;
};

class TfmProf : public TfmOneNameEditor {
    Q_OBJECT
public:
    explicit TfmProf(QWidget* parent = nullptr);
};

class TfmPath : public TfmOneNameEditor {
    Q_OBJECT
public:
    explicit TfmPath(QWidget* parent = nullptr);
};

// The operators' editor works on the data module's operator table, whose row is the current
// operator elsewhere: while it is open the moves of that row choose no operator, and when it
// closes the table is back on the current operator. The current operator cannot be deleted.
class TfmUser : public TfmOneNameEditor {
    Q_OBJECT
public:
    explicit TfmUser(QWidget* parent = nullptr);
    ~TfmUser() override;
protected:
    void addRow() override;
    void renameRow() override;
private:
    // The operators back in key order, on the row of key when given.
    void keyOrder(int key);
};

// Shows an editor modally (dialog id: its object name) and frees it: the menu entries'
// action. table: rtProfession ... rtOperator.
int showRefEditor(int table, QWidget* owner);

} // namespace orvo99
