/*
 * A comparison window that owns two acquisitions and the posture results computed from them, and
 * shows each measurement's summary image and value boxes side by side. The constructor builds a
 * fixed layout and registers every value box in `fields` under its component name. Prepare loads
 * both IDs, then DisplayData recomputes both results and writes the texts from ComparisonFields
 * into the boxes with matching names. The two image panels read `m_acq` each time they repaint, so
 * they show whatever Prepare last swapped in. A file-scope QPointer tracks the most recently
 * constructed window for current().
 */
#include "analysis/PostComp.h"

#include "acq/Acqui.h"
#include "acq/CurrentAcq.h"
#include "acq/ResultPosturo.h"
#include "analysis/PostureFigures.h"
#include "analysis/WindowParts.h"
#include "core/Globals.h"
#include "draw/Colors.h"

#include <OrvoBox.h>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

namespace orvobox::analysis {

namespace {
// The open window (OVShowDlgbox has no code for it).
QPointer<TfmPostComp> openWindow;
}

TfmPostComp* TfmPostComp::current()
{
    // The QPointer becomes null when the window is destroyed, so this returns nullptr rather than
    // a dangling pointer once the window is gone.
    return openWindow.data();
}

TfmPostComp::TfmPostComp(QWidget* parent) : AnalysisWindow(QStringLiteral("TfmPostComp"), 0, parent)
{
    // A window built later replaces this one as the current window.
    openWindow = this;
    // Each result object is bound to its own acquisition object. Prepare later exchanges the
    // contents of these objects and does not replace them.
    for (int k = 0; k < 2; ++k) {
        m_acq[k] = std::make_unique<TAcqui>();
        m_res[k] = std::make_unique<TResultPosturo>(m_acq[k].get());
    }
    setWindowTitle(libText("Comparaison des données posturologiques"));
    setFixedSize(792, 428);
    // Fixed size, single border with the system menu, centred, whatever the host; its print
    // request leaves the on-top state alone.
    applyHostFrame({.sizeable = false, .minMaxButtons = false, .maximized = false, .compactHostLook = false,
                    .onTopAfterPrint = false});

    QFont bold = font();
    bold.setBold(true);
    Label1 = new QLabel(this);
    Label2 = new QLabel(this);
    // A title (patient, weight, date and time of the measurement) goes on two lines when it is
    // longer than its image is wide: the time tells two measurements of a day apart.
    QFont titleFont = bold;
    titleFont.setPixelSize(11);
    for (QLabel* l : {Label1, Label2}) {
        l->setFont(titleFont);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
    Label1->setGeometry(8, 0, 240, 30);
    Label2->setGeometry(544, 0, 240, 30);
    dp1 = new PaintPanel(this);
    dp2 = new PaintPanel(this);
    dp1->setGeometry(8, 30, 240, 240);
    dp2->setGeometry(544, 30, 240, 240);
    for (int k = 0; k < 2; ++k) {
        PaintPanel* dp = k == 0 ? dp1 : dp2;
        // k is captured by value, so each panel paints its own acquisition, read at paint time.
        // The update() calls in DisplayData are therefore enough to show newly loaded data.
        dp->setPaint([this, k](QPainter& p, QSize s) {
            // The summary image (the one after the frames) in the pressure-map view.
            p.fillRect(QRect(QPoint(0, 0), s), qcolor(clBackground));
            TAcqui& a = *m_acq[k];
            // The image is 238×238 and drawn at (1, 1), which leaves a one-pixel background margin
            // inside the 240×240 panel.
            const QImage img = acquiPicture(a, a.NbImages, 1, 1, QSize(238, 238), false);
            if (!img.isNull()) p.drawImage(1, 1, img);
        });
    }

    // The grid between the images: caption, measurement 1, measurement 2, Romberg, unit.
    const QString len = Units.LengthLabel1, area = Units.SmallSurfaceLabel, speed = Units.SpeedLabel1;
    // The centre's position is in the position unit, as in the trace window and the reports.
    const QString pos = Units.ScaleLabel;
    const struct {
        const char* caption;
        const char* name;
        QString unit;
        const char* romberg;
    } rows[] = {
        {"Longueur", "edLong", len, "edRLength"},
        {"Surface env.", "edEnvArea", area, "edREnvArea"},
        {"Surface rect.", "edRectArea", area, "edRRectArea"},
        {"Surface RMS", "edRMSArea", area, "edRRMSArea"},
        {"Long./Durée", "edLengthTime", speed, "edRLT"},
        {"Long./Surf. env.", "edLES", QString(), "edRLSE"},
        {"X0", "edX0", pos, nullptr},
        {"Y0", "edY0", pos, nullptr},
        {"X Moyen", "edXAvg", pos, nullptr},
        {"Y Moyen", "edYAvg", pos, nullptr},
        {"Surface", "EdSurf", area, "edRSurf"},
        {"Long./Surface", "edLS", QString(), "edRLS"},
        {"Vit. Moy. Quad.", "edVMoy", speed, nullptr},
        {"Vit. Lat.", "edLatVitMoy", speed, nullptr},
        {"Vit. Ant.", "edAntVitMoy", speed, nullptr},
        {"Var. Lat.", "edLatType", len, nullptr},
        {"Var. Ant.", "edAntType", len, nullptr},
    };
    QFont small = font();
    small.setPixelSize(11);
    QFont smallBold = small;
    smallBold.setBold(true);
    // Worked layout: unitX = 251 + 86 + 3 × 58 = 511, so the unit labels are 544 − 511 = 33 pixels
    // wide and end at the right image's left edge. The 17 rows of 21 pixels run from 26 to 383,
    // above the buttons at 390.
    const int x0 = 251, capW = 86, boxW = 56, unitX = x0 + capW + 3 * (boxW + 2), top = 26, rowH = 21;
    auto header = [&](const QString& text, int x, int w) {
        auto* l = new QLabel(text, this);
        l->setFont(smallBold);
        l->setAlignment(Qt::AlignCenter);
        // Each header is 6 pixels wider than its column on both sides, so a centred caption wider
        // than a box is still shown whole.
        l->setGeometry(x - 6, 6, w + 12, 18);
    };
    // The first measurement is the eyes-closed one: the Romberg ratios are closed over open.
    header(libText("Fermés"), x0 + capW, boxW);
    header(libText("Ouverts"), x0 + capW + boxW + 2, boxW);
    header(libText("Romberg"), x0 + capW + 2 * (boxW + 2), boxW);
    // A box is disabled so it cannot be edited. Its text colour is set in the Disabled group too,
    // so the values stay dark blue instead of being greyed.
    auto box = [&](const QString& name, int x, int y) {
        QLineEdit* e = valueBox(this, boxW);
        e->setEnabled(false);
        e->setFont(smallBold);
        QPalette pal = e->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            pal.setColor(group, QPalette::Text, QColor(0, 0, 128));
        e->setPalette(pal);
        e->setGeometry(x, y, boxW, rowH - 2);
        // The key must match the keys ComparisonFields produces, or DisplayData leaves the box
        // empty.
        fields[name] = e;
    };
    int y = top;
    for (const auto& r : rows) {
        auto* cap = new QLabel(libText(r.caption), this);
        cap->setFont(small);
        cap->setGeometry(x0, y, capW, rowH - 2);
        const QString base = QString::fromLatin1(r.name);
        // Box names are the row name plus the measurement number, e.g. "edLong1" and "edLong2".
        // Only the eight rows that have a Romberg name get a third box.
        box(base + QStringLiteral("1"), x0 + capW, y);
        box(base + QStringLiteral("2"), x0 + capW + boxW + 2, y);
        if (r.romberg) box(QString::fromLatin1(r.romberg), x0 + capW + 2 * (boxW + 2), y);
        auto* unit = new QLabel(r.unit, this);
        unit->setFont(small);
        unit->setGeometry(unitX, y, 544 - unitX, rowH - 2);
        y += rowH;
    }

    btnPrint = new QPushButton(libText("&Imprimer"), this);
    btnclose = new QPushButton(libText("&Fermer"), this);
    btnPrint->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    btnclose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btnPrint->setGeometry(8, 390, 120, 28);
    btnclose->setGeometry(664, 390, 120, 28);
    connect(btnPrint, &QPushButton::clicked, this, &TfmPostComp::btnPrintClick);
    connect(btnclose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

TfmPostComp::~TfmPostComp()
{
    // The pointer is cleared only if it still refers to this window, so a newer window stays
    // registered when an older one is destroyed.
    if (openWindow == this) openWindow = nullptr;
}

int TfmPostComp::Prepare(const QString& Title1, const QString& Title2, int32_t ID1, int32_t ID2)
{
    const int32_t ids[2] = {ID1, ID2};
    // The kinds are read from the rows before anything is loaded.
    if (OVType(ID1) != mkPosturo || OVType(ID2) != mkPosturo) return -1;
    for (int k = 0; k < 2; ++k) {
        // Each acquisition loads into a local object and is swapped in only once it has loaded as
        // a posture acquisition. If the second one fails, the first has already been replaced and
        // -1 is returned without refreshing the boxes.
        TAcqui fresh;
        if (loadInto(fresh, ids[k]) < 0 || fresh.TypeAcq != mkPosturo) return -1;
        m_acq[k]->swap(fresh);
        // The result object reads its acquisition through this pointer, which is set again after
        // each swap.
        m_res[k]->Acquisition = m_acq[k].get();
    }
    Label1->setText(Title1);
    Label2->setText(Title2);
    DisplayData();
    return 1;
}

void TfmPostComp::DisplayData()
{
    // The results must be computed before ComparisonFields, which reads only their computed
    // fields.
    for (int k = 0; k < 2; ++k) m_res[k]->Calc();
    const QMap<QString, QString> texts =
        ComparisonFields({m_res[0].get(), m_acq[0]->NbImages, m_acq[0]->Frequence},
                         {m_res[1].get(), m_acq[1]->NbImages, m_acq[1]->Frequence});
    // A key with no registered box makes value() return nullptr, so it is skipped.
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (QLineEdit* e = fields.value(it.key())) e->setText(it.value());
    dp1->update();
    dp2->update();
}

void TfmPostComp::btnPrintClick()
{
    printRequest(8, 0, 0, btnPrint);
}

} // namespace orvobox::analysis
