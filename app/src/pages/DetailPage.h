#pragma once
// The page "Analyse détaillée" of the main window: slot 1 in detail in P_Detail, with the colour
// legend, the results of the shown image (whole image, the four quarters and both halves, the
// posturography figures), the note, the display modes and line boxes, and "Imprimer".
// The analysis commands of the page (measuring tool, 3D, repartition, trace, graphs, mosaic) and
// their windows belong here.
#include <QString>
#include <QWidget>

namespace Ui { class DetailForm; }
class QToolButton;

namespace orvo99 {

class TfmOrvoMain;

class DetailPage : public QWidget {
    Q_OBJECT
public:
    explicit DetailPage(TfmOrvoMain& main);

    // Results of slot 1's current image.
    void Calcul();
    void P_DetailPaint(QWidget* panel);
    void dpSamplePaint();
    // Shows the colour legend as the options' switch says.
    void ShowColorLegend();
    // Which result panels the page holds (time, quarters, posturography, note), from slot 1's
    // kind and note, and the posturography figures; decided before the panel paints.
    void showResults();
    // The commands that follow the current slot's kind (0 static or empty, 1 dynamic, 2 posture).
    void followKind(int kind);
    void SetLabels();
    // The report of slot 1's measurement as the page shows it (slot 1 empty: nothing); with the
    // Ctrl key held, the real-size print's framing window instead.
    void B_Det_PrintClick();
    // The image mosaic of the current slot ("Mosaïque"): the measuring tool hidden, the toe and
    // angle lines off while it is open; a double-clicked image is shown afterwards.
    void B_MosClick();
    // The mosaic button of the page's tool bar, when the form has one (found by its name B_Mos).
    QToolButton* mosaicButton() const { return mosButton_; }
    // Path length per surface in the path format, "#" without a surface.
    static QString LengthPerSurfaceText(const QString& fmt, double length, double surface);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void fillPosture();
    TfmOrvoMain& main_;
    QToolButton* mosButton_ = nullptr;
    Ui::DetailForm& ui;
};

} // namespace orvo99
