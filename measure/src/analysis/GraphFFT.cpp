/*
 * Builds the spectrum window and fills its two stacked area charts from the current acquisition's
 * centre-of-pressure track. The constructor lays out a fixed left panel of controls above two
 * charts, gives each chart its own popup menu, and wires every control to a click handler.
 * FillGraph turns COPY into the upper antero-posterior spectrum and COPX into the lower lateral
 * one through SpectrumOfSway, then gives both charts one shared vertical range. The log box, pen
 * width buttons and 3D box all act on that same pair of series and charts, while copy and save act
 * on the chart named by the menu index.
 */
#include "analysis/GraphFFT.h"

#include "acq/Acqui.h"
#include "analysis/ExportGraphData.h"
#include "analysis/UtilFFT.h"
#include "analysis/WindowParts.h"
#include "core/Globals.h"
#include "draw/Colors.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvobox::analysis {

using namespace orvo::platform;

TfmFFT* TfmFFT::current()
{
    // The cast yields null when the lookup finds nothing or finds a window of another class.
    return qobject_cast<TfmFFT*>(DialogWindow(dcFFT));
}

TfmFFT::TfmFFT(QWidget* parent) : AnalysisWindow(QStringLiteral("TfmFFT"), dcFFT, parent)
{
    resize(800, 600);
    setWindowTitle(QStringLiteral("Spectre"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* panLeft = new QFrame(this);
    panLeft->setFixedWidth(120);
    panLeft->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panLeft);
    v->setContentsMargins(6, 6, 6, 6);
    v->addLayout(widthRow(panLeft, sbWidthUp, sbWidthDown));
    cb3D = new QCheckBox(QStringLiteral("3D"), panLeft);
    cbLog = new QCheckBox(libText("Logarithme"), panLeft);
    v->addWidget(cb3D);
    v->addWidget(cbLog);
    v->addStretch(1);
    btnPrint = new QPushButton(libText("&Imprimer"), panLeft);
    btnclose = new QPushButton(libText("&Fermer"), panLeft);
    btnPrint->setDefault(true);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnclose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    v->addWidget(btnPrint);
    v->addWidget(btnclose);
    layout->addWidget(panLeft);

    auto* charts = new QVBoxLayout;
    charts->setContentsMargins(0, 0, 0, 0);
    charts->setSpacing(0);
    chAnt = new Chart(this);
    chLat = new Chart(this);
    const QColor fill(128, 0, 255);  // TColor 16711808
    sAnt = std::make_shared<ChartSeries>(QStringLiteral("sAnt"), ChartSeries::Kind::Area);
    sLat = std::make_shared<ChartSeries>(QStringLiteral("sLat"), ChartSeries::Kind::Area);
    // Both series get the same fill and no outline, so the two charts look alike.
    for (auto& s : {sAnt, sLat}) {
        s->setColor(fill);
        s->setOutline(Qt::transparent);
    }
    chAnt->setTitle(libText("DEVIATION ANTERO-POSTERO"));
    chLat->setTitle(libText("DEVIATION LATERO-LATERALE"));
    chAnt->addSeries(sAnt);
    chLat->addSeries(sLat);
    // Frequencies appear as point labels rather than axis values, so each bar shows the text that
    // FrequencyLabel made for it in FillGraph.
    for (Chart* c : {chAnt, chLat}) {
        c->bottomAxis().title = QStringLiteral("Hz");
        c->bottomAxis().format = QStringLiteral("#,##0.00");
        c->bottomAxis().increment = 0.5;
        c->setBottomLabels(Chart::BottomLabels::PointLabels);
        c->setDepthPercent(40);
        c->setZoomEnabled(true);
        c->setBackground(qcolor(clEditBackground));
        // The callback lets a later change of the edit background colour reach this chart as well.
        registerEditBackground(c, [c](QColor col) { c->setBackground(col); });
        charts->addWidget(c, 1);
    }
    layout->addLayout(charts, 1);

    // Popup menus: copy, save, and the series export of the upper chart.
    for (int k : {0, 1}) {
        auto* menu = new QMenu(this);
        // k is captured by value so that each menu acts on its own chart: 0 is the upper
        // antero-posterior chart and 1 the lower lateral one.
        menu->addAction(libText("&Copier dans le presse-papier"), this, [this, k] { popCopyClick(k); });
        QAction* save = menu->addAction(libText("&Enregistrer dans un fichier"), this, [this, k] { popSaveClick(k); });
        QAction* exp = menu->addAction(libText("Exporter les &séries"));
        // Export is wired from the upper chart's menu, and it hands both series to the export
        // dialog.
        if (k == 0) connect(exp, &QAction::triggered, this, &TfmFFT::popExpSerieAntClick);
        // Under a compact host the menu offers only the clipboard copy.
        if (compactHost()) {
            save->setVisible(false);
            exp->setVisible(false);
        }
        (k == 0 ? popAnt : popLat) = menu;
        Chart* c = k == 0 ? chAnt : chLat;
        // Without chart popups the charts get no context menu at all, and the menus built above
        // are never shown.
        if (chartPopups()) {
            c->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(c, &QWidget::customContextMenuRequested, this,
                    [menu, c](const QPoint& at) { menu->popup(c->mapToGlobal(at)); });
        } else {
            c->setContextMenuPolicy(Qt::NoContextMenu);
        }
    }

    connect(cbLog, &QCheckBox::clicked, this, &TfmFFT::cbLogClick);
    connect(cb3D, &QCheckBox::clicked, this, &TfmFFT::cb3DClick);
    connect(sbWidthUp, &QToolButton::clicked, this, &TfmFFT::sbWidthUpClick);
    connect(sbWidthDown, &QToolButton::clicked, this, &TfmFFT::sbWidthDownClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfmFFT::btnPrintClick);
    // Closing through done accepts the dialog, so a caller running it modally sees Accepted.
    connect(btnclose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    applyHostFrame();
}

TfmFFT::~TfmFFT() = default;

bool TfmFFT::FillGraph()
{
    // Both series are cleared first, so a refused acquisition leaves empty charts.
    sAnt->clear();
    sLat->clear();
    TAcqui* a = CurrentAcq;
    // A loaded posture acquisition with a positive frequency and at least one image is needed; any
    // other acquisition returns false.
    const bool ok = a && a->Loaded && a->TypeAcq == mkPosturo && a->Frequence > 0 && a->NbImages > 0;
    if (ok) {
        // Taking the smaller of NbImages and the stored results means reads never pass the end of
        // Results. A missing result counts as 0.
        const int n = std::min<int>(a->NbImages, int(a->Results.size()));
        std::vector<double> xs(static_cast<size_t>(n)), ys(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const TResults* r = a->Results[size_t(i)].get();
            xs[size_t(i)] = r ? r->COPX : 0.0;
            ys[size_t(i)] = r ? r->COPY : 0.0;
        }
        // This is the sampling period in milliseconds: at 40 Hz, 1000 / 40 gives 25 ms between
        // samples.
        const double ms = 1000.0 / a->Frequence;
        const bool log = cbLog->isChecked();
        // COPX is the sideways sway, so it feeds the lateral spectrum, and COPY feeds the
        // antero-posterior one.
        const SwaySpectrum lat = SpectrumOfSway(xs, ms, log);
        const SwaySpectrum ant = SpectrumOfSway(ys, ms, log);
        // Each point takes the power as its value and the frequency text as its label.
        auto fill = [](ChartSeries& s, const SwaySpectrum& sp) {
            QVector<ChartPoint> pts;
            pts.reserve(sp.Power.size());
            for (qsizetype k = 0; k < sp.Power.size(); ++k)
                pts.append(ChartPoint::value(sp.Power[k], FrequencyLabel(sp.Frequency[k])));
            s.setPoints(std::move(pts));
        };
        fill(*sLat, lat);
        fill(*sAnt, ant);
        // One vertical scale for both spectra, 5 % of room each side.
        double lo = 0, hi = 0, l2 = 0, h2 = 0;
        // Both ranges must be known; if either series reports none, both charts keep their current
        // left axis settings. Example: ant 2..10 and lat 1..6 give lo 1, hi 10 and d 9, so both
        // axes run from 0.55 to 10.45.
        if (sAnt->valueRange(lo, hi) && sLat->valueRange(l2, h2)) {
            lo = std::min(lo, l2);
            hi = std::max(hi, h2);
            double d = hi - lo;
            // A flat spectrum (hi equal to lo) would give a zero-height axis, so the margin is
            // taken from 1 instead.
            if (d <= 0) d = 1;
            for (Chart* c : {chAnt, chLat}) {
                c->leftAxis().automatic = false;
                c->leftAxis().minimum = lo - 0.05 * d;
                c->leftAxis().maximum = hi + 0.05 * d;
            }
        }
    }
    // The pen width is applied and both charts refreshed even when the acquisition was refused, so
    // the cleared series are redrawn.
    applyPenWidth();
    return ok;
}

bool TfmFFT::SaveToFile(int chart, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile)
{
    if (chart != 0 && chart != 1) return false;
    return chartToFile(chart == 0 ? chAnt : chLat, fileName, right, bottom, asMetafile, false);
}

void TfmFFT::applyPenWidth()
{
    for (auto& s : {sAnt, sLat}) s->setWidth(PenWidth);
    chAnt->refresh();
    chLat->refresh();
}

// Both spectra are recomputed from scratch, because the log setting is only read inside FillGraph.
void TfmFFT::cbLogClick()
{
    FillGraph();
}

void TfmFFT::cb3DClick()
{
    chAnt->setView3D(cb3D->isChecked());
    chLat->setView3D(cb3D->isChecked());
}

void TfmFFT::sbWidthUpClick()
{
    // The pen width stays within 1..10; a click past either end only redraws.
    if (PenWidth < 10) ++PenWidth;
    applyPenWidth();
}

void TfmFFT::sbWidthDownClick()
{
    if (PenWidth > 1) --PenWidth;
    applyPenWidth();
}

void TfmFFT::btnPrintClick()
{
    printRequest(7, 0, 0, btnPrint);
}

void TfmFFT::popCopyClick(int chart)
{
    Chart* c = chart == 0 ? chAnt : chLat;
    // The copy is made at the chart's on-screen size.
    c->copyToClipboard(c->size(), true);
}

void TfmFFT::popSaveClick(int chart)
{
    // An empty name means the file dialog was cancelled, and nothing is written.
    const QString file = askSaveFile(QStringLiteral("Fichiers bitmap (*.bmp)"), QStringLiteral("bmp"), QStringLiteral("fft.bmp"));
    if (file.isEmpty()) return;
    Chart* c = chart == 0 ? chAnt : chLat;
    // A failed write is reported to the user with this window as parent.
    if (!c->saveBitmap(file, c->size())) reportWriteError(file, this);
}

void TfmFFT::popExpSerieAntClick()
{
    // The export dialog runs modally inside the lambda and is destroyed when the lambda returns.
    asNormalThenOnTop([this] {
        TfmExportGraphData dlg(this);
        dlg.ShowModal({sAnt.get(), sLat.get()});
    });
}

} // namespace orvobox::analysis
