/*
 * Builds the statistics dialog for one kind of count. Three chart series (all, male, female) are
 * each fed by their own query in the data module. prepare sets the three totals, assigns the
 * series statements, fills the all series and selects chart mode. The sex radio buttons refill and
 * activate one series, the mode buttons switch between chart and grid, and the check boxes change
 * marks, 3D and colours. Printing fills one of two reports. FormDestroy runs once and closes the
 * queries.
 */
#include "Stat.h"

#include "Data.h"
#include "EditHelpers.h"
#include "Options.h"
#include "Print.h"
#include "ui_Stat.h"

#include <OrvoBox.h>

#include <orvo/base/Dictionary.h>
#include <orvo/platform/Chart.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>

namespace orvo99 {

using orvo::base::appDictionary;
using orvo::base::translateText;
using namespace orvo::platform;
using orvo::platform::report::ReportImage;
using orvo::platform::report::ReportLabel;

namespace {
// The chart picture of the statistics report: its 186.5 x 150.8 mm box at 96 pixels an inch.
const QSize kPrintedChart(705, 570);

// Male and Female map to their own queries, any other series to qStatCpt; with no data module the
// result is null.
dbe::Query* queryOf(TF_Data* d, stats::Series s) {
    if (!d)
        return nullptr;
    switch (s) {
    case stats::Series::Male: return &d->QStatCptM;
    case stats::Series::Female: return &d->QStatCptF;
    default: return &d->qStatCpt;
    }
}
} // namespace

TfmStat::TfmStat(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmStat>()) {
    ui->setupUi(this);
    orvo::platform::translateWidgets(appDictionary(), this);
    NbPat = ui->NbPat;
    NbExa = ui->NbExa;
    NbMes = ui->NbMes;
    rbGraph = ui->rbGraph;
    rbList = ui->rbList;
    rbAll = ui->rbAll;
    rbMale = ui->rbMale;
    rbFemale = ui->rbFemale;
    panGraph = ui->panGraph;
    cbLib = ui->cbLib;
    cbPercent = ui->cbPercent;
    cb3D = ui->cb3D;
    cbColor = ui->cbColor;
    btPrint = ui->btPrint;
    btClose = ui->btClose;
    ch = ui->ch;
    dbg = ui->dbg;
    setWindowState(Qt::WindowMaximized);

    // The reference member binds to the dialog's series pointers, so the loop below creates all
    // three.
    struct S { std::shared_ptr<ChartSeries>& s; const char* title; QColor colour; const char* percent; bool active; };
    // Only the all series is active at first.
    const S series[] = {{sAll, "Hommes et femmes", QColor(255, 0, 0), "##0.0 %", true},
                        {sMale, "Hommes", QColor(0, 128, 0), "##0.# %", false},
                        {sFemale, "Femmes", QColor(0, 0, 255), "##0.# %", false}};
    for (const S& s : series) {
        s.s = std::make_shared<ChartSeries>(translateText(QString::fromUtf8(s.title)), ChartSeries::Kind::Bar);
        s.s->setColor(s.colour);
        s.s->setBarWidth(60);
        s.s->setPercentFormat(QString::fromLatin1(s.percent));
        s.s->setMarkFormat(QStringLiteral("#,##0.###  "));
        s.s->setPercentMarks(true);
        s.s->setValueMarks(true);
        s.s->setActive(s.active);
        ch->addSeries(s.s);
    }
    ch->setBottomLabels(Chart::BottomLabels::PointLabels);
    ch->setBottomLabelAngle(90);
    ch->setLegendVisible(true);
    ch->setZoomEnabled(false);
    ch->setDepthPercent(8);
    ch->bottomAxis().grid = false;
    ch->leftAxis().increment = 1; // counts: whole ticks
    dbg->setColumns({{QStringLiteral("Item"), QString(), 260}, {QStringLiteral("Cpt"), QString(), 80}});
    dbg->hide();

    // toggled also fires for the button being unchecked; only the checked one is handled, giving
    // one call per change.
    for (QRadioButton* rb : {rbAll, rbMale, rbFemale})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) { if (on) rbAllClick(); });
    for (QRadioButton* rb : {rbGraph, rbList})
        connect(rb, &QRadioButton::toggled, this, [this](bool on) { if (on) rbGraphClick(); });
    connect(cb3D, &QCheckBox::toggled, this, &TfmStat::cb3DClick);
    connect(cbPercent, &QCheckBox::toggled, this, &TfmStat::cbPercentClick);
    connect(cbLib, &QCheckBox::toggled, this, &TfmStat::cbLibClick);
    connect(cbColor, &QCheckBox::toggled, this, &TfmStat::cbColorClick);
    connect(btPrint, &QPushButton::clicked, this, &TfmStat::btPrintClick);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);
}

// The guard in FormDestroy keeps it to a single run.
TfmStat::~TfmStat() { FormDestroy(); }

void TfmStat::prepare(int kind) {
    kind_ = kind;
    setWindowTitle(translateText(stats::kindCaption(kind)));
    const bool sexes = stats::hasSexSeries(kind);
    for (QRadioButton* rb : {rbAll, rbMale, rbFemale})
        rb->setVisible(sexes);
    TF_Data* d = F_Data();
    if (!d)
        return;
    // With the user filter off, the counts and series cover every operator.
    const std::optional<int> user = userFilterKey();
    // DQ_1 is reused in turn for the three totals.
    dbe::Query& q = d->DQ_1;
    NbPat->setText(QString::number(stats::scalarCount(q, stats::patientCount(user))));
    NbExa->setText(QString::number(stats::scalarCount(q, stats::examCount(user))));
    NbMes->setText(QString::number(stats::scalarCount(q, stats::measureCount(user))));
    // All three queries get their statements, but only the all series is filled here; the others
    // are filled when chosen.
    for (stats::Series s : {stats::Series::All, stats::Series::Male, stats::Series::Female})
        stats::assign(*queryOf(d, s), stats::series(kind, s, user));
    dbg->setDataSet(&d->qStatCpt);
    rbAll->setChecked(true);
    rbGraph->setChecked(true);
    // These explicit calls refresh everything even when the buttons were already checked and no
    // toggled signal fired.
    fillSeries(stats::Series::All);
    rbAllClick();
    rbGraphClick();
}

int TfmStat::ShowModal(int kind) {
    prepare(kind);
    return dialogs().execDialog(this, QStringLiteral("fmStat"));
}

void TfmStat::fillSeries(stats::Series s) {
    dbe::Query* q = queryOf(F_Data(), s);
    ChartSeries* series = s == stats::Series::Male ? sMale.get() : s == stats::Series::Female ? sFemale.get() : sAll.get();
    series->clear();
    if (!q)
        return;
    // A query is opened lazily the first time its series is filled.
    if (!q->Active())
        q->Open();
    // Controls are disabled so the grid does not follow each Next; the bookmark then puts the
    // cursor back.
    q->DisableControls();
    const dbe::Bookmark mark = q->GetBookmark();
    for (q->First(); !q->Eof(); q->Next())
        series->add(ChartPoint::value(q->FieldByName(QStringLiteral("Cpt"))->AsFloat(),
                                      q->FieldByName(QStringLiteral("Item"))->AsString()));
    // When the old position is gone, the cursor goes to the first row.
    if (mark.isValid() && q->BookmarkValid(mark))
        q->GotoBookmark(mark);
    else
        q->First();
    q->EnableControls();
}

void TfmStat::rbAllClick() {
    const stats::Series s = rbMale->isChecked() ? stats::Series::Male
                            : rbFemale->isChecked() ? stats::Series::Female
                                                    : stats::Series::All;
    try {
        fillSeries(s);
    } catch (const std::exception& e) {
        // On failure the series stays cleared; the active flags below still follow the radio
        // button.
        ShowError(e);
    }
    // Only the chosen series is active, so the chart shows one at a time.
    sAll->setActive(s == stats::Series::All);
    sMale->setActive(s == stats::Series::Male);
    sFemale->setActive(s == stats::Series::Female);
    ch->refresh();
}

void TfmStat::rbGraphClick() {
    const bool chart = rbGraph->isChecked();
    ch->setVisible(chart);
    panGraph->setVisible(chart);
    dbg->setVisible(!chart);
}

void TfmStat::cb3DClick() {
    ch->setView3D(cb3D->isChecked());
}

void TfmStat::cbPercentClick() {
    for (auto* s : {sAll.get(), sMale.get(), sFemale.get()})
        s->setPercentMarks(cbPercent->isChecked());
    ch->refresh();
}

void TfmStat::cbLibClick() {
    for (auto* s : {sAll.get(), sMale.get(), sFemale.get()})
        s->setValueMarks(cbLib->isChecked());
    // The percent box is offered only while value marks are shown.
    cbPercent->setVisible(cbLib->isChecked());
    ch->refresh();
}

void TfmStat::cbColorClick() {
    for (auto* s : {sAll.get(), sMale.get(), sFemale.get()})
        s->setColorEachPoint(cbColor->isChecked());
    ch->refresh();
}

void TfmStat::btPrintClick() {
    TF_Print* pr = F_Print();
    if (!pr)
        return;
    ButtonOff printing(btPrint);
    if (rbGraph->isChecked()) {
        // The chart is drawn straight into the report's picture at the picture's size: the
        // clipboard is left as it was.
        pr->ppStat.item<ReportLabel>(QStringLiteral("ppStatTITLE")).caption = windowTitle();
        pr->ppStat.item<ReportLabel>(QStringLiteral("ppStatNbPat")).caption = NbPat->text();
        pr->ppStat.item<ReportLabel>(QStringLiteral("ppStatNbExa")).caption = NbExa->text();
        pr->ppStat.item<ReportLabel>(QStringLiteral("ppStatNbMes")).caption = NbMes->text();
        // At the resolution of paper (300 dots per inch), the same size on the page.
        pr->ppStat.item<ReportImage>(QStringLiteral("ppStatImg")).picture = ch->toImage(kPrintedChart, 300.0 / 96.0);
        pr->ShowReport(pr->ppStat, this);
    } else {
        // The list report gets only the title; its rows come from its own data source.
        pr->ppStatList.item<ReportLabel>(QStringLiteral("ppStatListTitle")).caption = windowTitle();
        pr->ShowReport(pr->ppStatList, this);
    }
}

void TfmStat::FormDestroy() {
    if (destroyed_)
        return;
    // Set first, so a second call returns at once.
    destroyed_ = true;
    dbg->setDataSet(nullptr);
    TF_Data* d = F_Data();
    if (!d)
        return;
    for (dbe::Query* q : {&d->qStatCpt, &d->QStatCptM, &d->QStatCptF})
        if (q->Active())
            q->Close();
    // Only qStatCpt gets its design statement back.
    d->qStatCpt.SQL = TF_Data::statDesignText();
}

int showStatistics(int kind, QWidget* owner) {
    OVMesureHide();
    // The wait cursor is restored on both the failure path and the success path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TfmStat* w = nullptr;
    try {
        w = new TfmStat(owner);
        w->prepare(kind);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        // w is still null when the constructor itself threw.
        delete w;
        ShowError(e);
        return 0;
    }
    QApplication::restoreOverrideCursor();
    // The wait cursor is removed before the modal run.
    const int r = dialogs().execDialog(w, QStringLiteral("fmStat"));
    delete w;
    return r;
}

} // namespace orvo99
