#pragma once
// The page "Analyse détaillée" of the main window: slot 1 in detail in P_Detail, with the colour
// legend, the results of the shown image (whole image, the four quarters and both halves, the
// posturography figures), the note, the display modes and line boxes, and "Imprimer".
// The analysis commands of the page (measuring tool, 3D, repartition, trace, graphs, mosaic) and
// their windows belong here.
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QAction;
class QMenu;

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
    // Ctrl key held, the real-size print's framing window instead. The measuring tool, hidden
    // meanwhile, comes back afterwards when it was open.
    void B_Det_PrintClick();
    // The image mosaic of the current slot ("Mosaïque"): the measuring tool hidden, the toe and
    // angle lines off while it is open; a double-clicked image is shown afterwards.
    void B_MosClick();
    // The mosaic button of the page's tool bar.
    QToolButton* mosaicButton() const { return mosButton_; }
    // Path length per surface in the path format, "#" without a surface.
    static QString LengthPerSurfaceText(const QString& fmt, double length, double surface);
    // Where the measuring tool opens (screen pixels): right of the picture panel, below the
    // framing buttons that stand above the panel's left part and below the result groups shown
    // right of the panel (an empty rectangle: none), so that it covers neither the buttons, the
    // picture nor the results while the screen has room; the library then keeps it whole on the
    // screen, moving it up as little as needed.
    static QPoint measuringToolPlace(const QRect& panel, const QRect& framing, const QRect& results = QRect());

    // --- analysis commands on the current slot (slot 1 on this page); each stops the animation
    // and none acts while the library records.
    // The measuring tool bound to P_Detail and shown (reset when another measurement was chosen
    // since it was last used).
    void B_Mesure4Click();
    // The mouse on P_Detail (pixels of the panel): a point for the tool; the pressure under it
    // ("Curseur"), which stays only while the panel shows the picture it was read from.
    void P_DetailMouseDown(const QPoint& p);
    void P_DetailMouseMove(const QPoint& p);
    // Framing of slot 1's footprint (tag: 0 left, 1 up, 2 right, 3 down, 4 turn left, 5 turn
    // right), written back to its row; the foot shown for a dynamic measurement.
    void B_MoveClick(int tag);
    void B_CenterClick();
    // PopGraphics under the button.
    void btGraphClick();
    void popGraphClick();        // "Ruvedir": a new gait graph of the slot, or its stabilogram
    void B_GraphClick();         // "Comparaison de mesures": the slot added to the gait graph
    void popGraphSPClick();      // "Superposition Pmax, Pmoy, Surface"
    void popGraphCompClick();    // "Superposition pied gauche / pied droit"
    void popGraphFFTClick();     // "Graphique FFT"
    void B_3D_DetClick();
    void B_RepartClick();
    void B_TracePosClick();

    QMenu* PopGraphics = nullptr;
    QAction *popGraph = nullptr, *B_Graph = nullptr, *popGraphSP = nullptr, *popGraphComp = nullptr,
            *popGraphFFT = nullptr;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void fillPosture();
    // The current slot when it holds a measurement and nothing records (0 otherwise); the
    // animation is stopped.
    int commandSlot();
    // The measuring tool bound to P_Detail with the panel's drawing rectangle.
    void bindMeasuringTool();
    // Slot 1's acquisition becomes the library's current one (the framing and the spectrum act
    // on it); false when it cannot be loaded.
    bool slotOneCurrent();
    // A framing edit of slot 1 (given the side to edit), written back and redrawn.
    void frame(const std::function<void(uint8_t side)>& edit);
    // The gait graph with the current slot added (a new one when fresh or none is open), or
    // the stabilogram of a posture.
    void gaitGraph(bool fresh);
    // The picture "Curseur" was read from: slot 1's measurement, image and foot.
    struct Picture {
        int32_t id = 0;
        int image = -1;
        int foot = -1;
        bool operator==(const Picture&) const = default;
    };
    Picture slotOnePicture() const;
    // "Curseur" emptied unless the panel shows the picture its value was read from.
    void forgetCursorValueOfAnotherPicture();
    TfmOrvoMain& main_;
    QToolButton* mosButton_ = nullptr;
    Picture cursorPicture_;
    Ui::DetailForm& ui;
};

} // namespace orvo99
