/*
 * Runs the dialog that picks a patient, one of their examinations and one of that examination's
 * measurements from the data module's tables tPat, tExa and tMes, shown in three grids.
 * DataSetRows serves each table to a view by row number without moving the table's cursor. Each
 * change of a grid's current row becomes a call to that grid's cell-click handler, which moves the
 * table and reloads the grids below it. The followingRows_ counter keeps the program's own row
 * changes from counting as user choices. A measurement's images are drawn on PanDisplay and
 * stepped by buttons or a timer. The dialog ends with 1 (Ok), 2 (Quit), or 11, 12 or 13 on a
 * double click in the patient, examination or measurement grid.
 */
#include "Load.h"

#include "pages/PageTools.h"

#include "Data.h"
#include "Define.h"
#include "MainWindow.h"
#include "Mesures.h"

#include <utility>

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/TypeToSearch.h>
#include <orvo/platform/WindowFit.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvo99 {

using orvo::base::translateText;

using pagetools::fieldText;

// ---------------------------------------------------------------- DataSetRows

DataSetRows::DataSetRows(dbe::Table* table, QStringList fields, QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), table_(table), fields_(std::move(fields)), titles_(std::move(titles))
{
}

// An inactive or empty table gives zero rows, and views re-read everything after the reset.
void DataSetRows::reload()
{
    beginResetModel();
    count_ = table_->Active() && !table_->IsEmpty() ? table_->RecordCount() : 0;
    endResetModel();
}

QVariant DataSetRows::data(const QModelIndex& index, int role) const
{
    // Rows past count_ give nothing, so a view never asks the table for rows it did not count.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
        return {};
    const QString& field = fields_[index.column()];
    try {
        // read without moving the cursor: moving a master would move its details too
        const QVariant v = table_->ValueAt(index.row(), field);
        // Dates and times use the program's own formats, and every other type uses the table's
        // text for the field.
        if (v.typeId() == QMetaType::QDate)
            return orvo::common::DateToStr(v.toDate());
        if (v.typeId() == QMetaType::QTime)
            return orvo::common::TimeToStr(v.toTime());
        return table_->TextAt(index.row(), field);
    } catch (const std::exception&) {
        // A cell that fails to read is shown empty rather than breaking the view's paint.
        return {};
    }
}

QVariant DataSetRows::headerData(int section, Qt::Orientation o, int role) const
{
    if (role == Qt::DisplayRole && o == Qt::Horizontal)
        return titles_.value(section);
    return {};
}

int DataSetRows::currentRow() const
{
    if (!table_->Active() || table_->IsEmpty())
        return -1;
    // RecNo counts from 1 and view rows from 0, so record 1 is row 0.
    return table_->RecNo() - 1;
}

bool DataSetRows::moveTo(int row)
{
    if (row < 0 || row >= count_ || !table_->Active())
        return false;
    // Moves the table's cursor; out-of-range rows leave it as it is and return false.
    table_->setRecNo(row + 1);
    return true;
}

// ---------------------------------------------------------------- TfmLoad

TfmLoad::TfmLoad(TF_Data* data, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      data_(data), search_(data->tPat, QStringLiteral("NOM"))
{
    setObjectName(QStringLiteral("fmLoad"));
    setWindowTitle(translateText(QStringLiteral("Chargement")));
    // Playback advances one image every 100 ms.
    Timer.setInterval(100);
    connect(&Timer, &QTimer::timeout, this, &TfmLoad::TimerTimer);

    // Each grid is read-only and selects one whole row at a time.
    auto grid = [this](const char* name) {
        auto* g = new QTableView(this);
        g->setObjectName(QString::fromLatin1(name));
        g->setEditTriggers(QAbstractItemView::NoEditTriggers);
        g->setSelectionBehavior(QAbstractItemView::SelectRows);
        g->setSelectionMode(QAbstractItemView::SingleSelection);
        g->verticalHeader()->hide();
        g->verticalHeader()->setDefaultSectionSize(20);
        g->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        return g;
    };
    dbgPatient = grid("dbgPatient");
    dbgExamen = grid("dbgExamen");
    dbgMesure = grid("dbgMesure");
    // the birth date tells namesakes apart
    patients = new DataSetRows(&data_->tPat, {QStringLiteral("NOM"), QStringLiteral("PRENOM"), QStringLiteral("BIRTHDT")},
                               {translateText(QStringLiteral("Nom")), translateText(QStringLiteral("Prénom")),
                                translateText(QStringLiteral("Date de nais."))},
                               this);
    exams = new DataSetRows(&data_->tExa, {QStringLiteral("DATE"), QStringLiteral("INTITULE")},
                            {translateText(QStringLiteral("Date")), translateText(QStringLiteral("Titre"))}, this);
    measures = new DataSetRows(
        &data_->tMes,
        {QStringLiteral("HEURE"), QStringLiteral("TYPE"), QStringLiteral("NBIMAGE"), QStringLiteral("DUREE"),
         QStringLiteral("FREQUENCE")},
        {translateText(QStringLiteral("Heure")), translateText(QStringLiteral("Type")),
         translateText(QStringLiteral("Nb images")), translateText(QStringLiteral("Durée")),
         translateText(QStringLiteral("Fréquence"))},
        this);
    dbgPatient->setModel(patients);
    dbgExamen->setModel(exams);
    dbgMesure->setModel(measures);
    // The last argument is the dialog result of a double click in that grid.
    followCurrentRow(dbgPatient, &TfmLoad::dbgPatientCellClick, 11);
    followCurrentRow(dbgExamen, &TfmLoad::dbgExamenCellClick, 12);
    followCurrentRow(dbgMesure, &TfmLoad::dbgMesureCellClick, 13);

    pages = new QStackedWidget(this);
    pages->setObjectName(QStringLiteral("PageControl"));
    auto ro = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        // Shown, not typed in: the look of a field that cannot be edited.
        pagetools::lookEditable(e, false);
        return e;
    };
    // Patient page
    auto* pPat = new QWidget;
    auto* fp = new QFormLayout(pPat);
    edSearchPat = new QLineEdit(pPat);
    edSearchPat->setObjectName(QStringLiteral("edSearchPat"));
    connect(edSearchPat, &QLineEdit::textEdited, this, [this](const QString& t) {
        // setText moves the cursor to the end, so the typing position is saved and restored around
        // the upper-casing.
        const int pos = edSearchPat->cursorPosition();
        edSearchPat->setText(t.toUpper());
        edSearchPat->setCursorPosition(pos);
        edSearchPatChange(edSearchPat->text());
    });
    fp->addRow(new QLabel(translateText(QStringLiteral("Nom du patient à rechercher")), pPat));
    fp->addRow(edSearchPat);
    edNo = ro("edNo");
    edNom = ro("edNom");
    edPrenom = ro("edPrenom");
    edBirth = ro("edBirth");
    edCreat = ro("edCreat");
    fp->addRow(translateText(QStringLiteral("N° Dossier")), edNo);
    fp->addRow(translateText(QStringLiteral("Nom")), edNom);
    fp->addRow(translateText(QStringLiteral("Prénom")), edPrenom);
    fp->addRow(translateText(QStringLiteral("Date de nais.")), edBirth);
    fp->addRow(translateText(QStringLiteral("Date de création")), edCreat);
    // Examination page
    auto* pExa = new QWidget;
    auto* fe = new QFormLayout(pExa);
    edExaDate = ro("edExaDate");
    edExaTitre = ro("edExaTitre");
    edExaNote = new QPlainTextEdit(pExa);
    edExaNote->setReadOnly(true);
    pagetools::lookEditable(edExaNote, false);
    fe->addRow(translateText(QStringLiteral("Date")), edExaDate);
    fe->addRow(translateText(QStringLiteral("Titre")), edExaTitre);
    fe->addRow(translateText(QStringLiteral("Note")), edExaNote);
    // Measurement page
    auto* pMes = new QWidget;
    auto* vm = new QVBoxLayout(pMes);
    auto* fm = new QFormLayout;
    edType = ro("edType");
    fm->addRow(translateText(QStringLiteral("Type de mesure")), edType);
    vm->addLayout(fm);
    edMesNote = new QPlainTextEdit(pMes);
    edMesNote->setReadOnly(true);
    pagetools::lookEditable(edMesNote, false);
    edMesNote->setMaximumHeight(48);
    vm->addWidget(edMesNote);
    // A 200×200 panel that PanDisplayPaint draws the current image on.
    PanDisplay = panels::create(pMes, QStringLiteral("PanDisplay"));
    PanDisplay->setFixedSize(200, 200);
    panels::setActiveOnPaint(PanDisplay, true);
    panels::setOnPaint(PanDisplay, [this](QWidget* p) { PanDisplayPaint(p); });
    vm->addWidget(PanDisplay, 0, Qt::AlignHCenter);
    barControl = new QWidget(pMes);
    auto* hb = new QHBoxLayout(barControl);
    hb->setContentsMargins(0, 0, 0, 0);
    // The tag is stored on the button and passed to btnControlClick: 1 steps back, 2 steps
    // forward, 4 plays or pauses.
    auto mkb = [this](const char* name, const QString& text, int tag) {
        auto* b = new QToolButton(barControl);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setProperty("Tag", tag);
        connect(b, &QToolButton::clicked, this, [this, tag] { btnControlClick(tag); });
        return b;
    };
    btnPrev = mkb("btnPrev", QStringLiteral("<"), 1);
    btnPlay = mkb("btnPlay", QStringLiteral("> / ||"), 4);
    btnNext = mkb("btnNext", QStringLiteral(">"), 2);
    hb->addStretch();
    hb->addWidget(btnPrev);
    hb->addWidget(btnPlay);
    hb->addWidget(btnNext);
    hb->addStretch();
    vm->addWidget(barControl);
    vm->addStretch();
    pages->addWidget(pPat);
    pages->addWidget(pExa);
    pages->addWidget(pMes);

    btnOk = new QPushButton(translateText(QStringLiteral("&Ok")), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(translateText(QStringLiteral("&Quitter")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnDelete = new QPushButton(translateText(QStringLiteral("&Supprimer")), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    // Ok and Quit end the dialog with 1 and 2.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(btnDelete, &QPushButton::clicked, this, &TfmLoad::btnDeleteClick);

    auto* right = new QVBoxLayout;
    right->addWidget(dbgPatient, 3);
    right->addWidget(dbgExamen, 2);
    right->addWidget(dbgMesure, 2);
    auto* top = new QHBoxLayout;
    pages->setFixedWidth(300);
    top->addWidget(pages);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnDelete);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* v = new QVBoxLayout(this);
    v->addLayout(top, 1);
    v->addLayout(buttons);
    // A name typed in the patients' list goes to the search box (on the patient page), which keeps
    // a namesake highlighted that the name fits.
    orvo::platform::sendTypingToSearch(dbgPatient, edSearchPat, [this] {
        // Typing that reaches the search box from the grid brings the patient page forward, and
        // the delete button is updated for it.
        if (pages->currentIndex() != 0) {
            pages->setCurrentIndex(0);
            ButtonSet();
        }
    });
    resize(820, 560);
    orvo::platform::fitToScreen(this);
    // Runs last, because it fills widgets that must all exist.
    FormCreate();
}

// The timer stops so no tick repaints a panel being destroyed.
TfmLoad::~TfmLoad() { Timer.stop(); }

void TfmLoad::followCurrentRow(QTableView* grid, void (TfmLoad::*cellClick)(int), int dblClickResult)
{
    // The row a grid highlights is its current row, however it got there (mouse, arrows, page
    // keys, typing): each change of it is taken as a click on that row. A click whose press
    // moved the highlight was taken then; a click on the row already highlighted is taken at its
    // release, as any click.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, grid, cellClick](const QModelIndex& current, const QModelIndex&) {
                // A positive counter means the program itself is moving the highlight, as the
                // handlers and reloadGrids do. Ignoring it also keeps a handler's own selectRow
                // from calling the handler again.
                if (followingRows_ > 0 || !current.isValid())
                    return;
                // Marks the grid so the click signal ending this same press does not run the
                // handler a second time.
                movedSincePress_ = grid;
                (this->*cellClick)(current.row());
            });
    grid->viewport()->installEventFilter(this);
    connect(grid, &QTableView::clicked, this, [this, grid, cellClick](const QModelIndex& i) {
        if (movedSincePress_ != grid)
            (this->*cellClick)(i.row());
        // Cleared after every click, so the next click starts without a mark.
        movedSincePress_ = nullptr;
    });
    connect(grid, &QTableView::doubleClicked, this, [this, grid, cellClick, dblClickResult](const QModelIndex& i) {
        // The first click of the double click chose the row already.
        if (i.row() != grid->currentIndex().row())
            (this->*cellClick)(i.row());
        // The chosen row is current when the dialog closes with that grid's result.
        done(dblClickResult);
    });
}

bool TfmLoad::eventFilter(QObject* watched, QEvent* event)
{
    // Each press on a watched viewport clears the mark, so only a row change made after that press
    // suppresses its click. The event is passed on unchanged.
    if (event->type() == QEvent::MouseButtonPress)
        movedSincePress_ = nullptr;
    return QDialog::eventFilter(watched, event);
}

void TfmLoad::FormCreate()
{
    pages->setCurrentIndex(0);
    // The tables are read again on the rows they stand on: a master's refresh sends its details
    // to their first rows, so each goes back to where it was; the operator's row does not change,
    // so the refresh is no change of operator.
    dbe::Table* const rows[] = {&data_->tPat, &data_->tExa, &data_->tMes};
    // Bookmarks are taken before any refresh, because refreshing the patients moves the
    // examinations and measurements.
    dbe::Bookmark marks[3];
    for (int i = 0; i < 3; ++i)
        marks[i] = rows[i]->GetBookmark();
    for (dbe::Table* t : rows) {
        try {
            if (t->Active())
                t->Refresh();
        } catch (...) {
        }
    }
    for (int i = 0; i < 3; ++i) {
        try {
            if (marks[i].isValid() && rows[i]->BookmarkValid(marks[i]))
                rows[i]->GotoBookmark(marks[i]);
        } catch (...) {
        }
    }
    dbe::Table& users = data_->tUsers;
    // The scroll hook is taken out for the users' refresh and put back after it. The refresh's
    // exceptions are caught first, so the hook is restored even when it fails.
    const auto hook = std::exchange(users.AfterScroll, {});
    try {
        if (users.Active())
            users.Refresh();
    } catch (...) {
    }
    users.AfterScroll = hook;
    edSearchPat->clear();
    // Level 1 reloads all three grids.
    reloadGrids(1);
    showPatientDetails();
    showExamDetails();
    ButtonSet();
}

void TfmLoad::reloadGrids(int level)
{
    // Raised while grids are reset and rows selected, and given back its old value on every exit.
    const QScopedValueRollback<int> quiet(followingRows_, followingRows_ + 1);
    // Level 1 reloads patients, examinations and measurements, level 2 the last two, and any
    // higher level measurements only.
    if (level <= 1) {
        patients->reload();
        dbgPatient->selectRow(patients->currentRow());
    }
    if (level <= 2) {
        exams->reload();
        dbgExamen->selectRow(exams->currentRow());
    }
    measures->reload();
    dbgMesure->selectRow(measures->currentRow());
}

void TfmLoad::showPatientDetails()
{
    dbe::Table& t = data_->tPat;
    edNo->setText(fieldText(t, "PK_PAT"));
    edNom->setText(fieldText(t, "NOM"));
    edPrenom->setText(fieldText(t, "PRENOM"));
    edBirth->setText(fieldText(t, "BIRTHDT"));
    edCreat->setText(fieldText(t, "DATE"));
}

void TfmLoad::showExamDetails()
{
    dbe::Table& t = data_->tExa;
    edExaDate->setText(fieldText(t, "DATE"));
    edExaTitre->setText(fieldText(t, "INTITULE"));
    edExaNote->setPlainText(fieldText(t, "NOTE"));
}

void TfmLoad::edSearchPatChange(const QString& text)
{
    // the row the search lands on is highlighted by the program: no choice of the user
    const QScopedValueRollback<int> quiet(followingRows_, followingRows_ + 1);
    try {
        // search_ works on tPat's NOM field. A failed search leaves the cursor where it was.
        search_.find(text);
    } catch (...) {
    }
    // The patient rows are unchanged, only the cursor moved, so only the detail grids reload.
    reloadGrids(2);
    dbgPatient->selectRow(patients->currentRow());
    showPatientDetails();
    showExamDetails();
    ButtonSet();
}

void TfmLoad::dbgPatientCellClick(int row)
{
    const QScopedValueRollback<int> quiet(followingRows_, followingRows_ + 1);
    // Choosing any row stops playback.
    Timer.stop();
    patients->moveTo(row);
    search_.chosen();
    dbgPatient->selectRow(row);
    pages->setCurrentIndex(0);
    // The examinations and measurements follow the new patient.
    reloadGrids(2);
    showPatientDetails();
    showExamDetails();
    ButtonSet();
}

void TfmLoad::dbgExamenCellClick(int row)
{
    const QScopedValueRollback<int> quiet(followingRows_, followingRows_ + 1);
    Timer.stop();
    exams->moveTo(row);
    dbgExamen->selectRow(row);
    pages->setCurrentIndex(1);
    // Only the measurements depend on the examination.
    reloadGrids(3);
    showExamDetails();
    ButtonSet();
}

void TfmLoad::dbgMesureCellClick(int row)
{
    const QScopedValueRollback<int> quiet(followingRows_, followingRows_ + 1);
    Timer.stop();
    measures->moveTo(row);
    dbgMesure->selectRow(row);
    pages->setCurrentIndex(2);
    ButtonSet();
    dbe::Table& t = data_->tMes;
    try {
        // Refreshed before FK_DAT is read. A failed refresh reads the row as it stands.
        t.Refresh();
    } catch (...) {
    }
    // Zero when there is no measurement.
    const int id = t.Active() && !t.IsEmpty() ? t.FieldByName(QStringLiteral("FK_DAT"))->AsInteger() : 0;
    // True when this measurement's data differs from the one shown before.
    LastDataChanged = id != LastDataId;
    LastDataId = id;
    edMesNote->setPlainText(fieldText(t, "NOTE"));
    if (!t.Active() || t.IsEmpty())
        return;
    AcqId = id;
    ImageCount = OVNbImg(id);
    Kind = OVType(id);
    // For example, with 10 images kind 1 starts on image 10, and kind 2 starts on 11.
    switch (Kind) {
    case 1:
        CurrentImage = ImageCount;
        break;
    case 2:
        CurrentImage = ImageCount + 1;
        break;
    default:
        CurrentImage = ImageCount;
        break;
    }
    // Kinds 0 to 2 are named from MesureTypeNames, and any other kind shows no name.
    edType->setText(Kind >= 0 && Kind <= 2 ? MesureTypeNames[size_t(Kind)] : QString());
    // The playback bar is shown for kinds 1 and 2 only.
    barControl->setVisible(Kind == 1 || Kind == 2);
    ButtonSet();
    panels::repaintNow(PanDisplay);
}

void TfmLoad::btnControlClick(int tag)
{
    // With 10 images, back stops at 1 and forward stops at 10.
    switch (tag) {
    case 0:
        CurrentImage = 1;
        break;
    case 1:
        if (CurrentImage > 1)
            --CurrentImage;
        break;
    case 2:
        if (CurrentImage < ImageCount)
            ++CurrentImage;
        break;
    case 3:
        CurrentImage = ImageCount;
        break;
    case 4:
        Timer.isActive() ? Timer.stop() : Timer.start();
        break;
    default:
        break;
    }
    panels::repaintNow(PanDisplay);
}

void TfmLoad::TimerTimer()
{
    // Wraps round: after image 10 of 10 comes 1, and a kind-2 start at 11 also goes to 1 on the
    // first tick.
    ++CurrentImage;
    if (CurrentImage > ImageCount)
        CurrentImage = 1;
    panels::repaintNow(PanDisplay);
}

void TfmLoad::PanDisplayPaint(QWidget* panel)
{
    // No acquisition chosen yet, so nothing is drawn.
    if (AcqId < 1)
        return;
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->width()), uint16_t(panel->height()));
    OVDraw(AcqId, uint16_t(CurrentImage), 1, 0);
}

void TfmLoad::ButtonSet()
{
    // The visible page picks the table whose current row would be deleted.
    dbe::Table* t = pages->currentIndex() == 0 ? &data_->tPat : pages->currentIndex() == 1 ? &data_->tExa : &data_->tMes;
    btnDelete->setEnabled(t->Active() && !t->IsEmpty());
}

void TfmLoad::btnDeleteClick()
{
    // Page 0, 1 or 2 gives tag 1, 2 or 3 for a patient, examination or measurement. The tag is set
    // on the button as well as passed to the main window.
    const int tag = pages->currentIndex() + 1;
    btnDelete->setProperty("Tag", tag);
    if (TfmOrvoMain* m = fmOrvoMain())
        m->B_DeleteClick(tag);
    // The deletion can remove rows at any level, so every grid and both detail pages are read
    // again.
    reloadGrids(1);
    showPatientDetails();
    showExamDetails();
    ButtonSet();
}

} // namespace orvo99
