/*
 * Non-modal progress window for the reading loops. The loop sets the bar's range and position and
 * the image counter text through the three setters. Cancel sets the library's idle flag, which the
 * loop tests, then runs onCancel and sets the result to 2.
 */
#include "dialogs/Progress.h"

#include "core/Globals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvobox {

TfmProgress::TfmProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("fmProgress"));
    setWindowTitle(QStringLiteral("Progression"));
    // The wait cursor covers the window; the Cancel button gets the arrow back just below.
    setCursor(Qt::WaitCursor);
    Label1 = new QLabel(QStringLiteral("Numéro d'image :"), this);
    NbImg = new QLabel(this);
    NbImg->setObjectName(QStringLiteral("NbImg"));
    // Room for the largest counts, so that the window does not widen while the count runs.
    NbImg->setMinimumWidth(NbImg->fontMetrics().horizontalAdvance(QStringLiteral("00000 / 00000")));
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    // Starts at 0..100; a loop can change this with setRange.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setMinimumWidth(240);
    btnCancel = new QPushButton(QStringLiteral("&Annuler"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setCursor(Qt::ArrowCursor);
    auto* line = new QHBoxLayout;
    line->addWidget(Label1);
    line->addWidget(NbImg);
    line->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    auto* top = new QVBoxLayout(this);
    top->addLayout(line);
    top->addWidget(Progress);
    top->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

void TfmProgress::setPosition(int position) {
    // Out-of-range positions are clamped, e.g. 130 in 0..100 shows 100.
    Progress->setValue(std::clamp(position, Progress->minimum(), Progress->maximum()));
}

// A maximum below the minimum collapses the range, e.g. (10, 5) becomes 10..10.
void TfmProgress::setRange(int minimum, int maximum) { Progress->setRange(minimum, std::max(minimum, maximum)); }

void TfmProgress::setCounterText(const QString& text) { NbImg->setText(text); }

void TfmProgress::btnCancelClick() {
    // The reading loop ends at its next test of the idle flag.
    IdleFlag = true;
    if (onCancel) onCancel();
    // Only the result is set to 2 here; the window is not hidden.
    setResult(2);
}

} // namespace orvobox
