#pragma once
// The practice identification: the one row of Clefs.db (name, address, telephone) that every
// report prints in its header.
#include <QDialog>

#include <memory>

class QLineEdit;
class QPushButton;
namespace Ui { class TfmProt; }

namespace orvo99 {

class TfmProt : public QDialog {
    Q_OBJECT
public:
    explicit TfmProt(QWidget* parent = nullptr);
    ~TfmProt() override;
    // The three boxes from the current row of tClefs (empty without a row).
    void FormCreate();
    // Writes the boxes into the row (inserted when the table is empty), each cut to its field's
    // width, posts and flushes; closes with OK. An error is shown and the window stays.
    void btCloseClick();

    QLineEdit *Edit1, *Edit2, *Edit3;
    QPushButton* btClose;

private:
    std::unique_ptr<Ui::TfmProt> ui;
};

// Shows the practice identification modally (dialog id "fmProt") and frees it.
int showPractice(QWidget* owner);

} // namespace orvo99
