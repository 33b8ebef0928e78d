#pragma once
// The deletion wizard of a profession, pathology or prescriber still referred to: it lists the
// patients (and examinations) that refer to the row, offers to move them to another row or to
// clear their reference, then changes them and deletes the row in one transaction over both
// tables: a failure changes nothing and shows "Echec ... " with the error.
// Pages: 0 the references, 1 the two options, 2 the choice of the new row, 3 the summary.
#include <dbe/Query.h>

#include <QDialog>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace dbe { class Table; }
namespace orvo::platform { class DBGrid; class GradientBackground; }
namespace Ui { class TfmChangeRef; }

namespace orvo99 {

class NameSearch;

class TfmChangeRef : public QDialog {
    Q_OBJECT
public:
    explicit TfmChangeRef(QWidget* parent = nullptr);
    ~TfmChangeRef() override;

    // kind 0 pathology, 1 prescriber, 2 profession; key and name of the row to delete. Prepares
    // and shows the wizard modally (dialog id "fmChangeRef"); returns its result.
    int ShowModal(int kind, int key, const QString& name);
    // Everything ShowModal does before showing the window.
    void prepare(int kind, int key, const QString& name);

    void btDisplayNextClick();
    void btOptNextClick();
    void btOptPriorClick();
    void labAssociateClick();
    void labDeleteClick();
    void edSearchChange(const QString& text);
    void btNewNextClick();
    void btNewPriorClick();
    void Page3Enter();
    void btLastPriorClick();
    void btLastEndClick();
    void btcancelClick();

    // The reference table of the kind (tPaths, tPress, tProfs).
    dbe::Table* refTable() const;
    int currentPage() const;

    dbe::Query qList, qChange;
    QStackedWidget* pcWizard;
    orvo::platform::GradientBackground *Page0, *Page1, *Page2, *Page3;
    QLabel *labRef, *RefName, *labIntro, *labSelectNew, *labAssociate, *labDelete, *labFin1, *labFin2, *labFin3, *labFin;
    QRadioButton *rbAssociate, *rbDelete;
    QLineEdit* edSearch;
    orvo::platform::DBGrid *dbgOld, *dbgNew;
    QPushButton *btDisplayNext, *btOptPrior, *btOptNext, *btNewPrior, *btNewNext, *btLastPrior, *btLastEnd, *btClose,
        *btcancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void goTo(int page);
    int selectedKey() const;
    std::unique_ptr<Ui::TfmChangeRef> ui;
    int kind_ = 0;
    int key_ = 0;
    QString name_;
    QString keyField_;
    QString fin1_, fin2_;
    dbe::Bookmark mark_;
    std::unique_ptr<NameSearch> search_;
};

} // namespace orvo99
