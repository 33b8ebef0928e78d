/*
 * Builds a tool window with three coloured swatches (red, green, blue), each beside a 0–100 spin,
 * and a default button; the spins hold the three iso levels of the current slot of TMesures, kept
 * so that level 1 >= level 2 >= level 3. Each spin's change handler pushes an out-of-order value
 * back by setting a spin, whose own change signal re-enters a handler; only an ordered set is
 * stored into the slot and redrawn. ready_ stays false until FormCreate has loaded the defaults,
 * so no change made during construction stores anything; setLevels clears it for the time it sets
 * several spins at once.
 */
#include "Iso.h"

#include "Mesures.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/WinColor.h>

#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>

namespace orvo99 {

namespace {
// A QPointer, so F_Iso gives null once the window has been destroyed.
QPointer<TF_Iso> g_iso;

// The value of a spin while the operator types: false when its text is not a number.
bool spinValue(QSpinBox* s, int& v)
{
    // cleanText drops any prefix or suffix; toInt fails on empty or partly typed text, for example
    // while the operator has erased the field, and the handlers then do nothing.
    bool ok = false;
    v = s->cleanText().toInt(&ok);
    return ok;
}
} // namespace

TF_Iso* F_Iso() { return g_iso; }
void setF_Iso(TF_Iso* iso) { g_iso = iso; }

TF_Iso::TF_Iso(TMesures* mesures, uint8_t def1, uint8_t def2, uint8_t def3, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      IsoDefaultLevel1(def1), IsoDefaultLevel2(def2), IsoDefaultLevel3(def3), Mesures(mesures)
{
    setObjectName(QStringLiteral("F_Iso"));
    setWindowTitle(orvo::base::translateText(QStringLiteral("Isopressions")));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(3);
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    // Pointers to the member fields let the one loop below fill P_Iso1..3 and seIso1..3.
    QFrame** swatches[] = {&P_Iso1, &P_Iso2, &P_Iso3};
    QSpinBox** spins[] = {&seIso1, &seIso2, &seIso3};
    for (int i = 0; i < 3; ++i) {
        auto* f = new QFrame(this);
        f->setObjectName(QStringLiteral("P_Iso%1").arg(i + 1));
        f->setProperty("Tag", i + 1);
        f->setFixedSize(24, 20);
        f->setAutoFillBackground(true);
        QPalette p = f->palette();
        p.setColor(QPalette::Window, colours[i]);
        f->setPalette(p);
        f->setFrameShape(QFrame::Box);
        *swatches[i] = f;
        auto* s = new QSpinBox(this);
        s->setObjectName(QStringLiteral("seIso%1").arg(i + 1));
        s->setRange(0, 100);
        s->setSingleStep(1);
        *spins[i] = s;
        grid->addWidget(f, i, 0);
        grid->addWidget(s, i, 1);
    }
    btnDefault = new QToolButton(this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    btnDefault->setText(orvo::base::translateText(QStringLiteral("Défaut")));
    grid->addWidget(btnDefault, 3, 0, 1, 2);
    connect(seIso1, &QSpinBox::valueChanged, this, [this] { seIso1Change(); });
    connect(seIso2, &QSpinBox::valueChanged, this, [this] { seIso2Change(); });
    connect(seIso3, &QSpinBox::valueChanged, this, [this] { seIso3Change(); });
    connect(btnDefault, &QToolButton::clicked, this, &TF_Iso::btnDefaultClick);
    setFixedSize(sizeHint().expandedTo(QSize(104, 102)));
    move(2, 277);
    // Called last, after the signals are connected: ready_ is still false, so FormCreate's
    // setValue calls store nothing through the handlers.
    FormCreate();
}

void TF_Iso::FormCreate()
{
    seIso1->setValue(IsoDefaultLevel1);
    seIso2->setValue(IsoDefaultLevel2);
    seIso3->setValue(IsoDefaultLevel3);
    // The defaults are set before ready_ turns true; the one explicit SetIso below then stores
    // them. A default above 100 arrives clamped to 100 by the spin's range.
    ready_ = true;
    if (Mesures)
        Mesures->SetIso(Mesures->CurrentSlot, uint8_t(seIso1->value()), uint8_t(seIso2->value()), uint8_t(seIso3->value()));
    QFrame* sw[] = {P_Iso1, P_Iso2, P_Iso3};
    for (int i = 0; i < 3; ++i)
        OVSetColor(24 + i, orvo::platform::toWinColor(sw[i]->palette().color(QPalette::Window)));
}

void TF_Iso::storeAndDraw()
{
    int l1, l2, l3;
    // Any spin whose text is not a number stops the store: StoreCount stays unchanged and the slot
    // is not redrawn.
    if (!spinValue(seIso1, l1) || !spinValue(seIso2, l2) || !spinValue(seIso3, l3))
        return;
    ++StoreCount;
    if (Mesures) {
        Mesures->SetIso(Mesures->CurrentSlot, uint8_t(l1), uint8_t(l2), uint8_t(l3));
        Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
    }
}

void TF_Iso::seIso1Change()
{
    if (!ready_)
        return;
    int l1, l2;
    if (!spinValue(seIso1, l1) || !spinValue(seIso2, l2))
        return;
    // Example: levels 60/50/30 and the operator lowers level 1 to 45; the spin is set back to 50
    // and the re-entered handler stores 50/50/30.
    if (l2 > l1) {
        seIso1->setValue(l2);
        return;   // the change handler of the new value stores and draws
    }
    storeAndDraw();
}

void TF_Iso::seIso2Change()
{
    if (!ready_)
        return;
    int l1, l2, l3;
    if (!spinValue(seIso1, l1) || !spinValue(seIso2, l2) || !spinValue(seIso3, l3))
        return;
    // Example: levels 80/50/30 and level 2 typed as 90; it is clamped to 80, and the re-entered
    // handler stores 80/80/30. Raising level 2 below level 3 is pushed up to level 3 the same way.
    if (l2 > l1) {
        seIso2->setValue(l1);
        return;
    }
    if (l3 > l2) {
        seIso2->setValue(l3);
        return;
    }
    storeAndDraw();
}

void TF_Iso::seIso3Change()
{
    if (!ready_)
        return;
    int l2, l3;
    if (!spinValue(seIso2, l2) || !spinValue(seIso3, l3))
        return;
    // Level 3 can only be pushed down, to level 2; level 1 is not looked at here.
    if (l3 > l2) {
        seIso3->setValue(l2);
        return;
    }
    storeAndDraw();
}

void TF_Iso::setLevels(int l1, int l2, int l3)
{
    // The previous flag is restored rather than set to true, so a call made before FormCreate
    // leaves the handlers suspended. Nothing is stored here; the caller stores.
    const bool was = ready_;
    ready_ = false;
    seIso1->setValue(l1);
    seIso2->setValue(l2);
    seIso3->setValue(l3);
    ready_ = was;
}

void TF_Iso::btnDefaultClick()
{
    // The three defaults go in together: set one by one, the clamps of the handlers would bend
    // them against the levels still in place (90/85/80 with defaults 75/50/30 gave 85/80/30).
    setLevels(IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3);
    // One store and one redraw for the whole set of defaults.
    storeAndDraw();
}

} // namespace orvo99
