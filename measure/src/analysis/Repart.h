#pragma once
// TfmRepart: one image of a stored acquisition under a movable crosshair. The load of each foot
// is split into front/back and left/right quadrants at the crosshair and shown as two pies
// with their front, back, left and right sums; the load profiles of the image run along its rows
// (beside it) and its columns (below it). Everything is computed on the image doubled in both
// directions, so the lines move in half-sensor steps. The window works on its own two
// acquisition objects: the current acquisition and the stored row stay as they are. Created,
// shown modally and freed by OVRepart.
#include "analysis/AnalysisWindow.h"
#include "analysis/RepartCalc.h"

#include <orvo/platform/Chart.h>

#include <memory>

class QLabel;
class QPushButton;

namespace orvobox {
class TAcqui;
}

namespace orvobox::analysis {

class TfmRepart;

// The crosshair's paint box over the foot image: it takes the mouse and draws the lines.
class RepartMask : public QWidget {
public:
    explicit RepartMask(TfmRepart* form, QWidget* parent);
    QColor pen = Qt::black;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    TfmRepart* m_form;
};

class TfmRepart : public AnalysisWindow {
    Q_OBJECT
public:
    explicit TfmRepart(QWidget* parent = nullptr);
    ~TfmRepart() override;

    // --- controls ---
    QWidget* dpFoot = nullptr;
    RepartMask* Mask = nullptr;
    orvo::platform::Chart* chBottom = nullptr;
    orvo::platform::Chart* chProfilL = nullptr;
    orvo::platform::Chart* chProfilR = nullptr;
    orvo::platform::Chart* chPieL = nullptr;
    orvo::platform::Chart* chPieR = nullptr;
    std::shared_ptr<orvo::platform::ChartSeries> sBottomL, sProfilL, sProfilR, sPieL, sPieR;
    QLabel* labLEftFoot = nullptr;
    QLabel* labRightFoot = nullptr;
    QPushButton* btPrint = nullptr;
    QPushButton* btClose = nullptr;

    // --- own fields ---
    std::unique_ptr<TAcqui> Source;   // the stored acquisition with its selected image
    std::unique_ptr<TAcqui> Doubled;  // one image of 2 x columns by 2 x rows
    int CrossColumn = 1, CrossRow = 1;  // doubled-sensor units, 1-based
    int LastX = -1, LastY = -1;         // last drawn crosshair, pixels of Mask; -1 while none
    bool MousePressed = false;
    Repartition Percents;               // left and right foot

    // Loads ID into both objects, selects the image and fills the profiles: 1; -1 when the row
    // cannot be loaded or its doubled image is too large; -5 for an invalid image number.
    int Init(int32_t ID, uint16_t Image, uint8_t Side);
    bool dynamic() const;

    // --- handlers ---
    void btPrintClick();
    void dpFootPaint(QPainter& p, QSize size);
    void chPieLAfterDraw(QPainter& p, int tag) const;
    void MaskMouseDown(QPoint at);
    void MaskMouseMove(QPoint at);
    void MaskMouseUp();
    CrossPosition AlignOnSensor(int x, int y) const;
    void DrawLines(int x, int y, bool eraseOld, bool drawNew);
    void DisplayResults();

    // Part 1 the foot image (400 x 400), 2 chPieL, 3 chBottom, 4 chProfilL, 5 chProfilR, 6 chPieR
    // into fileName (bitmap; charts as metafiles when asMetafile). True when the file was written.
    bool SaveToFile(int part, const QString& fileName, bool asMetafile);
    orvo::platform::Chart* chartOfPart(int part) const;

private:
    void buildControls();
    void fillProfiles();
    void setPie(orvo::platform::ChartSeries& s, const Quadrants& q);
    void drawChartLines(QPainter& p, const orvo::platform::ChartGeometry& g, const orvo::platform::Chart* chart) const;
    bool m_saving = false;  // charts drawn for a file carry no crosshair
};

// The repartition window while OVRepart runs, or null.
TfmRepart* openRepart();

} // namespace orvobox::analysis
