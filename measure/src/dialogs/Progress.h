// Progress window of the dynamic and posture reads (shown, not modal).
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace orvobox {

class TfmProgress : public QDialog {
    Q_OBJECT
public:
    explicit TfmProgress(QWidget* parent = nullptr);

    // Helpers for the reading loops.
    void setPosition(int position);        // bar position, 0..100 (or the range set)
    void setRange(int minimum, int maximum);
    void setCounterText(const QString& text); // e.g. "3 / 20" into the counter label NbImg

    void btnCancelClick();

    // Sets the library's idle flag (ends the read in progress); installed by createLibraryDialogs.
    std::function<void()> onCancel;

    QLabel* Label1 = nullptr;       // "Numéro d'image :"
    QLabel* NbImg = nullptr;        // image counter
    QProgressBar* Progress = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace orvobox
