/*
 * Builds and drives the stabilogram window. The constructor creates three charts: two deviation
 * charts and one instability chart with its trend series. It adds value boxes keyed by name in
 * fields, the maximum-image panel, and a popup menu for each chart. Init loads a posture
 * acquisition into the window's own TAcqui and computes TResultPosturo and the curves from it. It
 * then fills the series, the boxes and the fixed axis ranges. The later handlers (pen width, 3D,
 * value marks, copies, files, series export) act on what Init filled. layoutHalves places the
 * three panels by hand at construction and on each resize.
 */
#include "analysis/Stabilo.h"

#include "acq/AcqEnv.h"
#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "acq/ResultPosturo.h"
#include "analysis/WindowParts.h"
#include "core/Globals.h"
#include "core/Pictures.h"
#include "dialogs/MsgBox.h"
#include "draw/Colors.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvobox::analysis {

using namespace orvo::platform;

TfmStabilo* TfmStabilo::current()
{
    // qobject_cast gives null when no window is registered under dcStabilo or when the window
    // there is of another type.
    return qobject_cast<TfmStabilo*>(DialogWindow(dcStabilo));
}

namespace {

// A caption, a value box and its unit in a grid row.
QLineEdit* addValue(QGridLayout* g, int row, int col, QWidget* parent, const char* caption, const QString& unit)
{
    g->addWidget(new QLabel(libText(caption), parent), row, col);
    QLineEdit* e = valueBox(parent, 72);
    g->addWidget(e, row, col + 1);
    g->addWidget(new QLabel(unit, parent), row, col + 2);
    return e;
}

// A caption above its value box and unit (the values under the deviation charts).
QLineEdit* addValueBelow(QGridLayout* g, int col, QWidget* parent, const char* caption, const QString& unit)
{
    // The caption spans the box and unit columns of row 0; callers step col by 3, so columns 2 and
    // 5 stay empty as gaps that the constructor widens.
    g->addWidget(new QLabel(libText(caption), parent), 0, col, 1, 2);
    QLineEdit* e = valueBox(parent, 72);
    g->addWidget(e, 1, col);
    g->addWidget(new QLabel(unit, parent), 1, col + 1);
    return e;
}

} // namespace

TfmStabilo::TfmStabilo(QWidget* parent)
    : AnalysisWindow(QStringLiteral("TfmStabilo"), dcStabilo, parent), m_acq(std::make_unique<TAcqui>()),
      m_res(std::make_unique<TResultPosturo>(nullptr))
{
    // The result object holds a raw pointer into m_acq; Init assigns it again after swapping in a
    // freshly loaded acquisition.
    m_res->Acquisition = m_acq.get();
    resize(800, 600);
    // Unit labels are read once here, so the captions keep the units in force when the window was
    // created.
    const QString len = Units.LengthLabel1, speed = Units.SpeedLabel1, area = Units.SmallSurfaceLabel;

    auto makeChart = [this](const char* title, const QString& unit) {
        auto* c = new Chart(this);
        c->setTitle(libText(title));
        c->leftAxis().title = unit;
        c->bottomAxis().title = libText("Images");
        c->bottomAxis().increment = 5;
        c->setBottomLabels(Chart::BottomLabels::Values);
        c->setZoomEnabled(true);
        c->setBackground(qcolor(clEditBackground));
        registerEditBackground(c, [c](QColor col) { c->setBackground(col); });
        return c;
    };
    auto makeSeries = [](const char* name, QColor color) {
        auto s = std::make_shared<ChartSeries>(QString::fromLatin1(name));
        s->setColor(color);
        return s;
    };
    GAnt = makeChart("DEVIATION ANTERO-POSTERO", len);
    GLat = makeChart("DEVIATION LATERO-LATERALE", len);
    GIns = makeChart("INSTABILITE POSTURALE", speed);
    GIns->leftAxis().format = QStringLiteral("#,##0.##");
    SAnt = makeSeries("SAnt", Qt::red);
    SLat = makeSeries("SLat", Qt::red);
    sIns = makeSeries("sIns", Qt::red);
    // Three decimals for the value marks; sAveIns is left out, matching cbLibClick, which toggles
    // marks only on these three series.
    for (auto& s : {SAnt, SLat, sIns}) s->setMarkFormat(QStringLiteral("#,##0.###"));
    sAveIns = makeSeries("sAveIns", QColor(0, 0, 128));
    sAveIns->setCrossMarks(true);
    GAnt->addSeries(SAnt);
    GLat->addSeries(SLat);
    GIns->addSeries(sIns);
    GIns->addSeries(sAveIns);
    // A grey line at 0 across both deviation charts.
    for (Chart* c : {GAnt, GLat})
        c->setAfterDraw([](QPainter& p, const ChartGeometry& g) {
            // No zero line when 0 lies outside the plotted vertical range; both ends are shifted
            // by g.depth, the same offset the plot itself uses.
            if (0 < g.yMin || 0 > g.yMax) return;
            const int y = int(std::lround(g.yToPixel(0)));
            p.setPen(QColor(0x80, 0x80, 0x80));
            p.drawLine(QPoint(g.plot.left(), y) + g.depth, QPoint(g.plot.right(), y) + g.depth);
        });

    // Upper half: each deviation chart above its three values.
    auto upper = [&](QWidget*& pan, Chart* c, const char* suffix) {
        pan = new QWidget(this);
        auto* v = new QVBoxLayout(pan);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        v->addWidget(c, 1);
        auto* g = new QGridLayout;
        g->setContentsMargins(6, 0, 6, 2);
        const QString s = QString::fromLatin1(suffix);
        g->setVerticalSpacing(1);
        g->setHorizontalSpacing(4);
        fields[QStringLiteral("edEtd") + s] = addValueBelow(g, 0, pan, "Etendue", len);
        fields[QStringLiteral("edEcart") + s] = addValueBelow(g, 3, pan, "Ecart moyen", len);
        fields[QStringLiteral("edSpeed") + s] = addValueBelow(g, 6, pan, "Vitesse moyenne", speed);
        g->setColumnMinimumWidth(2, 16);
        g->setColumnMinimumWidth(5, 16);
        // The stretch in column 8 keeps the three value groups packed to the left.
        g->setColumnStretch(8, 1);
        v->addLayout(g);
    };
    upper(m_panLeft, GAnt, "Ant");
    upper(m_panRight, GLat, "Lat");

    // Lower half: global values and controls, the image, the instability chart.
    m_panBottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(m_panBottom);
    bottom->setContentsMargins(4, 4, 0, 0);
    auto* left = new QVBoxLayout;
    auto* g = new QGridLayout;
    g->setSpacing(3);
    // edSpeed, without a suffix, is a key of its own, distinct from edSpeedAnt and edSpeedLat.
    fields[QStringLiteral("edLength")] = addValue(g, 0, 0, m_panBottom, "Longueur trace", len);
    fields[QStringLiteral("edSurface")] = addValue(g, 1, 0, m_panBottom, "Surface trace", area);
    fields[QStringLiteral("edLS")] = addValue(g, 2, 0, m_panBottom, "L/S", QStringLiteral("1/") + len);
    fields[QStringLiteral("edSpeed")] = addValue(g, 3, 0, m_panBottom, "Vitesse moyenne quad.", speed);
    left->addLayout(g);
    auto* controls = new QHBoxLayout;
    cb3D = new QCheckBox(QStringLiteral("3D"), m_panBottom);
    cbLib = new QCheckBox(libText("Libellés"), m_panBottom);
    QVBoxLayout* arrows = widthArrows(m_panBottom, sbWidthUp, sbWidthDown);
    auto* checks = new QVBoxLayout;
    checks->addWidget(cb3D);
    checks->addWidget(cbLib);
    controls->addLayout(checks);
    controls->addLayout(arrows);
    auto* samples = new WidthSamples(m_panBottom);
    samples->setFixedWidth(50);
    controls->addWidget(samples);
    controls->addStretch(1);
    left->addLayout(controls);
    auto* buttons = new QHBoxLayout;
    btnPrint = new QPushButton(libText("&Imprimer"), m_panBottom);
    btnClose = new QPushButton(libText("&Fermer"), m_panBottom);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnClose);
    left->addLayout(buttons);
    left->addStretch(1);
    bottom->addLayout(left);
    panDisplay = new PaintPanel(m_panBottom);
    // The picture is drawn 2 pixels smaller, 119 x 119 at (1, 1), which leaves the one-pixel
    // border.
    panDisplay->setFixedSize(121, 121);
    panDisplay->setPaint([this](QPainter& p, QSize s) {
        // The maximum image (the one after the last frame) inside a one-pixel border.
        p.fillRect(QRect(QPoint(0, 0), s), qcolor(clBackground));
        const QImage img = acquiPicture(*m_acq, m_acq->NbImages, 0, 1, s - QSize(2, 2), true);
        // A null picture leaves only the background fill.
        if (!img.isNull()) p.drawImage(1, 1, img);
    });
    bottom->addWidget(panDisplay, 0, Qt::AlignTop);
    bottom->addWidget(GIns, 1);

    // Popup menus: copy and save on each chart, the series export on the antero-posterior one.
    for (int k = 0; k < 3; ++k) {
        auto* menu = new QMenu(this);
        menu->addAction(libText("&Copier dans le presse-papier"), this, [this, k] { popCopyClick(k); });
        QAction* save = menu->addAction(libText("&Enregistrer dans un fichier"), this, [this, k] { popSaveClick(k); });
        // On a compact host only the clipboard copy stays visible in the menu.
        if (compactHost()) save->setVisible(false);
        if (k == 0) {
            QAction* exp = menu->addAction(QStringLiteral("Series export"), this, &TfmStabilo::pop_Ant_ExportClick);
            if (compactHost()) exp->setVisible(false);
        }
        (k == 0 ? popAnt : (k == 1 ? popLat : popIns)) = menu;
        Chart* c = chart(k);
        // Without chartPopups the menus still exist but are never shown.
        if (chartPopups()) {
            c->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(c, &QWidget::customContextMenuRequested, this,
                    [menu, c](const QPoint& at) { menu->popup(c->mapToGlobal(at)); });
        } else {
            c->setContextMenuPolicy(Qt::NoContextMenu);
        }
        connect(c, &Chart::mousePressed, this, [this, c](Qt::MouseButton b, QPointF, int si, int pi) {
            // Only left clicks on an actual point count; si is checked against seriesCount before
            // series() is indexed.
            if (b != Qt::LeftButton || si < 0 || pi < 0 || si >= c->seriesCount()) return;
            const ChartSeries* s = c->series()[si].get();
            // The trend series gives no information box; SAntClick checks the point index again
            // against the clicked series.
            if (s != sAveIns.get()) SAntClick(s, pi);
        });
    }

    connect(cb3D, &QCheckBox::clicked, this, &TfmStabilo::cb3DClick);
    connect(cbLib, &QCheckBox::clicked, this, &TfmStabilo::cbLibClick);
    connect(sbWidthUp, &QToolButton::clicked, this, &TfmStabilo::sbWidthUpClick);
    connect(sbWidthDown, &QToolButton::clicked, this, &TfmStabilo::sbWidthDownClick);
    connect(btnPrint, &QPushButton::clicked, this, &TfmStabilo::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(1); });
    // The panels are not in a layout of the window, so layoutHalves places them once here and
    // resizeEvent repeats it.
    applyHostFrame();
    layoutHalves();
}

TfmStabilo::~TfmStabilo() = default;

void TfmStabilo::resizeEvent(QResizeEvent* e)
{
    AnalysisWindow::resizeEvent(e);
    layoutHalves();
}

void TfmStabilo::layoutHalves()
{
    // The upper parts take half of the width each, the lower part half of the height.
    const int w = width(), h = height();
    // e.g. width 801: the left panel gets 400 pixels, and the right one starts at 400 with 401, so
    // the odd pixel goes right; the height splits the same way.
    m_panLeft->setGeometry(0, 0, w / 2, h / 2);
    m_panRight->setGeometry(w / 2, 0, w - w / 2, h / 2);
    m_panBottom->setGeometry(0, h / 2, w, h - h / 2);
    // activate places the children at once for the new panel sizes.
    for (QWidget* pan : {m_panLeft, m_panRight, m_panBottom})
        if (pan->layout()) pan->layout()->activate();
}

int TfmStabilo::Init(const QString& Title, int32_t ID)
{
    // The same acquisition already loaded returns at once, so the title, values and pen width are
    // kept.
    if (m_acq->Loaded && m_acq->ID_Acq == ID && ID >= 0) return 1;
    // The type is checked before loading and checked again on the loaded data.
    if (OVType(ID) != mkPosturo) return -1;
    // Loading into a local first means a failed load leaves the shown acquisition and every field
    // as they were.
    TAcqui fresh;
    if (loadInto(fresh, ID) < 0 || fresh.TypeAcq != mkPosturo) return -1;
    m_acq->swap(fresh);
    // Pointed again at m_acq after the swap, so the results use the new data.
    m_res->Acquisition = m_acq.get();
    setWindowTitle(Title);
    // Each new acquisition starts at the thinnest pen.
    PenWidth = 1;
    m_res->Calc();
    const QMap<QString, QString> texts = StabiloFields(*m_res);
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (QLineEdit* e = fields.value(it.key())) e->setText(it.value());

    // Kept in m_curves for WriteSeries and curves(), which read the curves after Init.
    m_curves = ComputeStabiloCurves(*m_acq, *m_res, env::lengthFactor());
    auto fill = [](ChartSeries& s, const std::vector<double>& v) {
        QVector<ChartPoint> pts;
        pts.reserve(qsizetype(v.size()));
        // Points hold only a value; SAntClick takes a point's index as its image number.
        for (double y : v) pts.append(ChartPoint::value(y));
        s.setPoints(std::move(pts));
    };
    fill(*SAnt, m_curves.Ant);
    fill(*SLat, m_curves.Lat);
    fill(*sIns, m_curves.Ins);
    fill(*sAveIns, m_curves.Trend);
    // Both deviation charts get the same DevMin..DevMax range, so their curves compare on one
    // fixed scale.
    for (Chart* c : {GAnt, GLat}) {
        c->leftAxis().automatic = false;
        c->leftAxis().minimum = m_curves.DevMin;
        c->leftAxis().maximum = m_curves.DevMax;
    }
    GIns->leftAxis().automatic = false;
    GIns->leftAxis().minimum = m_curves.InsMin;
    GIns->leftAxis().maximum = m_curves.InsMax;
    DrawGraph();
    return 1;
}

void TfmStabilo::DrawGraph()
{
    for (auto& s : {SAnt, SLat, sIns, sAveIns}) s->setWidth(PenWidth);
    for (Chart* c : {GAnt, GLat, GIns}) c->refresh();
    panDisplay->update();
}

void TfmStabilo::SAntClick(const ChartSeries* series, int point)
{
    if (!series || point < 0 || point >= series->count()) return;
    const bool ins = series == sIns.get();
    // Milliseconds per image, e.g. 40 Hz gives 25 ms; with no frequency the time shows 0 and no
    // division by zero happens.
    const double period = m_acq->Frequence > 0 ? 1000.0 / m_acq->Frequence : 0.0;
    // The value on a line of its own: the message box breaks lines at "\n".
    const QString fmt = libText("N° Image") + QStringLiteral("%3.0f - %4.0f ") + libText("ms") + QStringLiteral("\n%f") +
                        (ins ? Units.SpeedLabel1 : Units.LengthLabel1);
    const double x = point;
    // Fills image number, time and value in that order; e.g. point 12 at 25 ms reads 12 - 300 ms,
    // then the value on the next line.
    const QString text = orvo::common::Format(fmt, {x, x * period, series->points()[point].y});
    TfmMsgBox box(this);
    box.ShowModal(libText("Information..."), text, false);
}

bool TfmStabilo::SaveToFile(int k, const QString& fileName, int32_t right, int32_t bottom, bool asMetafile)
{
    if (k < 0 || k > 2) return false;
    Chart* c = chart(k);
    // The chart to file without the report's bottom margin.
    if (!c || !pictureSizeOk(right, bottom) || fileName.isEmpty()) return false;
    const QString path = outputPath(fileName);
    const QSize size(right, bottom);
    // Any exception from the chart writer is reported as false.
    try {
        return asMetafile ? c->saveMetafile(path, size) : saveChartBitmap(*c, path, size);
    } catch (...) {
        return false;
    }
}

bool TfmStabilo::WriteSeries(const QString& fileName) const
{
    QFile f(fileName);
    // Truncate so that a shorter export leaves nothing of an older, longer file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const QStringList lines = StabiloExportLines(m_curves, m_acq->NbImages, m_acq->Frequence > 0 ? 1000.0 / m_acq->Frequence : 0.0,
                                                 m_acq->Frequence);
    QByteArray out;
    for (const QString& l : lines) out += l.toUtf8() + "\r\n";
    const bool ok = f.write(out) == out.size();
    f.close();
    // Both a short write and an error left by close, which flushes the file, make the result
    // false.
    return ok && f.error() == QFileDevice::NoError;
}

void TfmStabilo::cb3DClick()
{
    // The 3D view is set on all three charts alike, from the box's state.
    for (Chart* c : {GAnt, GLat, GIns}) c->setView3D(cb3D->isChecked());
}

void TfmStabilo::cbLibClick()
{
    for (auto& s : {SAnt, SLat, sIns}) s->setValueMarks(cbLib->isChecked());
    // Refreshed so the changed value marks show at once.
    for (Chart* c : {GAnt, GLat, GIns}) c->refresh();
}

void TfmStabilo::sbWidthUpClick()
{
    // The pen width stays within 1..10; DrawGraph redraws even when the limit stops the change.
    if (PenWidth < 10) ++PenWidth;
    DrawGraph();
}

void TfmStabilo::sbWidthDownClick()
{
    if (PenWidth > 1) --PenWidth;
    DrawGraph();
}

void TfmStabilo::btnPrintClick()
{
    printRequest(1, 0, m_acq->ID_Acq, btnPrint);
}

void TfmStabilo::popCopyClick(int k)
{
    Chart* c = chart(k);
    // Copied at the chart's current on-screen size.
    c->copyToClipboard(c->size(), true);
}

void TfmStabilo::popSaveClick(int k)
{
    const QString file =
        askSaveFile(QStringLiteral("Fichiers bitmap (*.bmp)"), QStringLiteral("bmp"), QStringLiteral("stabilo.bmp"));
    // An empty name means the dialog was cancelled, and nothing is written.
    if (file.isEmpty()) return;
    Chart* c = chart(k);
    // Saved at the widget's own size, unlike SaveToFile, which takes an explicit picture size.
    if (!c->saveBitmap(file, c->size())) reportWriteError(file, this);
}

void TfmStabilo::pop_Ant_ExportClick()
{
    const QString file =
        askSaveFile(QStringLiteral("Fichiers Texte (*.txt)"), QStringLiteral("txt"), QStringLiteral("stabilo.txt"));
    if (file.isEmpty()) return;
    if (!WriteSeries(file)) reportWriteError(file, this);
    // Brings the window back to the front after the file dialog.
    raise();
    activateWindow();
}

} // namespace orvobox::analysis
