#pragma once
// The browser: picks a patient, an examination and a measurement from the data module's tables,
// previews the measurement's images and can delete the selected row.
#include <QAbstractTableModel>
#include <QDialog>
#include <QTimer>

#include "NameSearch.h"

#include <dbe/Dbe.h>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace orvo99 {

class TF_Data;

// Read-only rows of a cursor for a grid: the listed fields of the rows the grid shows, read from
// the cursor's view when the grid asks for them (the cursor does not move).
class DataSetRows : public QAbstractTableModel {
public:
    DataSetRows(dbe::Table* table, QStringList fields, QStringList titles, QObject* parent = nullptr);
    // The view as it is now: its rows counted, what the grid showed forgotten.
    void reload();
    int rowCount(const QModelIndex& = {}) const override { return count_; }
    int columnCount(const QModelIndex& = {}) const override { return int(fields_.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    // Moves the cursor to a row of the grid; false when there is no such row.
    bool moveTo(int row);
    // Row of the cursor's current record, -1 when none.
    int currentRow() const;
private:
    dbe::Table* table_;
    QStringList fields_, titles_;
    int count_ = 0;
};

class TfmLoad : public QDialog {
    Q_OBJECT
public:
    explicit TfmLoad(TF_Data* data, QWidget* parent = nullptr);
    ~TfmLoad() override;

    void FormCreate();
    void edSearchPatChange(const QString& text);
    void dbgPatientCellClick(int row);
    void dbgExamenCellClick(int row);
    void dbgMesureCellClick(int row);
    void btnControlClick(int tag);
    void TimerTimer();
    void PanDisplayPaint(QWidget* panel);
    void btnDeleteClick();
    void ButtonSet();
    // Reads the three grids again from the tables' current rows.
    void reloadForTests() { reloadGrids(1); }

    int AcqId = 0;
    int ImageCount = 0;
    int CurrentImage = 1;
    int Kind = 0;
    QTimer Timer;

    QTableView *dbgPatient, *dbgExamen, *dbgMesure;
    DataSetRows *patients, *exams, *measures;
    QStackedWidget* pages;
    QLineEdit *edSearchPat, *edNo, *edNom, *edPrenom, *edBirth, *edCreat, *edExaDate, *edExaTitre, *edType;
    QPlainTextEdit *edExaNote, *edMesNote;
    QWidget* PanDisplay;
    QWidget* barControl;
    QToolButton *btnPrev, *btnPlay, *btnNext;
    QPushButton *btnOk, *btnCancel, *btnDelete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followCurrentRow(QTableView* grid, void (TfmLoad::*cellClick)(int), int dblClickResult);
    void reloadGrids(int level);
    void showPatientDetails();
    void showExamDetails();
    TF_Data* data_;
    NameSearch search_;
    // Above 0 while the grids are moved by the program, not by the user.
    int followingRows_ = 0;
    // The grid whose highlight moved since the last mouse press in a grid.
    QTableView* movedSincePress_ = nullptr;
};

} // namespace orvo99
