#pragma once
// The page "Comparaison" of the main window: the four slots side by side in two or four frames,
// laid out from the area's size (no layout), the selection frame, slot selection by click and
// exchange by drag and drop, the reset buttons, the two-column results of "2 cadres", the display
// modes and line boxes, and "Imprimer". The comparison commands of the page (posturography
// comparison, framing of the footprint) belong here.
#include <QPoint>
#include <QWidget>

namespace Ui { class CompareForm; }

namespace orvo99 {

class TfmOrvoMain;

class ComparePage : public QWidget {
    Q_OBJECT
public:
    explicit ComparePage(TfmOrvoMain& main);

    // Lays the page out for the frame button that is down; slot 1 becomes current.
    void B_Comp4Click();
    void FormResize();
    void P_CompClick(QWidget* panel);
    // A comparison panel dropped onto another one.
    void P_GHDragDrop(QWidget* target, QWidget* source);
    // tag: 3 or 4, the slot emptied.
    void B_ClearClick(int tag);
    void P_CompPaint(QWidget* panel);
    // The two result columns (slots 1 and 2) while they are shown; an empty slot's is blank.
    void showResultColumns();
    // The selection frame spans the pair of a dynamic measurement; the line boxes serve it only.
    void followKind(int kind);
    // The selection frame around the active panel.
    void frameActivePanel();
    // The result columns: on the page shown, with "2 cadres".
    void showResultPanel();
    void SetLabels();
    // The comparison report of the filled frames.
    void B_Comp_PrintClick();
    // The posture comparison window on slots 1 ("Fermés") and 2 ("Ouverts").
    void B_PostCompClick();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    // Moves the current patient, examination and measurement to slot 1's measurement.
    void followSlot1();
    QWidget* comparisonPanelAt(const QPoint& globalPos) const;
    // Lays the tool bar out over width: on one row when it fits, else its frame, display and
    // print buttons on a second row; returns the height it takes.
    int layOutToolBar(int width);
    void panelMouse(QWidget* panel, QEvent* e);
    TfmOrvoMain& main_;
    Ui::CompareForm& ui;
    // Mouse on the panels: the panel pressed, where, and whether it is being dragged.
    QWidget* dragSource_ = nullptr;
    QPoint dragStart_;
    bool dragging_ = false;
    // The tool bar's second row, used when the page is too narrow for one.
    QWidget* toolRow2_ = nullptr;
};

} // namespace orvo99
