#pragma once
// The curves of the left/right and single-foot windows: per frame of a dynamic acquisition, the
// contact surface, the mean pressure and the peak pressure of its foot, and the frame selection
// rules of the left/right window. Pure computations: no table, no window.
//
// Frames 0 .. H - 1 (H = NbImages div 2) are the left foot, H .. NbImages - 1 the right foot;
// frames NbImages and NbImages + 1 are the maximum images of the two feet.
#include <orvo/platform/ChartSeries.h>

#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>

namespace orvobox {

class TAcqui;

namespace analysis {

using orvo::platform::ChartPoint;

// What the curves read of one frame.
struct LoadFrame {
    int32_t surface = 0;        // cm²
    double meanPressure = 0;    // pressure unit in force
    double peakPressure = 0;    // pressure unit in force (maximum images' boxes)
    uint8_t peakValue = 0;
    double sensorPressure = 0;
};

struct LoadInput {
    int nbImages = 0;
    double frequence = 0;       // images per second
    double maxLoad = 0;         // largest frame load; 0 when no frame carries any load
    QVector<LoadFrame> frames;  // NbImages + 2 entries (the maximum images last) when known
};

// Surface factor S, pressure factor P and the label formats.
struct LoadUnits {
    double surfaceFactor = 1;
    double pressureFactor = 1;
    QString surfFormat = QStringLiteral("%5.0f");
    QString pressureFormat = QStringLiteral("%5.0f");
};

// The three curves of one foot.
struct FootCurves {
    QVector<ChartPoint> surface, mean, peak;
};

// Label formats of the points: one for surfaces, one for pressures.
struct LoadLabelFormats {
    QString surface;
    QString pressure;
};

LoadInput loadInput(const TAcqui& acq);
LoadUnits currentLoadUnits();

// The values of one frame's points.
double surfacePoint(const LoadFrame& f, const LoadUnits& u);
double meanPoint(const LoadFrame& f);
// PeakValue x SensorPressure / L x P; 0 when L is 0.
double peakPoint(const LoadFrame& f, double maxLoad, const LoadUnits& u);

// The curves of frames first..last: a point 0 labelled "0", then one point per frame, the p-th
// labelled with p / F x 1000 ms (0 when F is not above 0). Frames beyond the input count as empty.
FootCurves footCurves(const LoadInput& in, int first, int last, const LoadUnits& u, const LoadLabelFormats& formats);

// The left and right image indexes (0-based) of a frame number of the left/right window:
// 0 counts as 1; above H the maximum images (NbImages, NbImages + 1).
struct FramePair {
    int left = 0;
    int right = 0;
};
FramePair framePair(int image, int nbImages);
// A bottom-axis value under the pointer: rounded, below 1 taken as 1, then as framePair.
FramePair framePairAt(double axisValue, int nbImages);

// The texts of the time marks and phases of the single-foot window with their places (x, and y
// from the bottom B of the plotting area), for a chart of the given width. marks: the foot's
// marks (count of them used); H the frames of a foot; F the frequency; percent as "Pourcentages";
// names: "T1".."T4" then "Ph1".."Ph3" as shown (translated).
struct MarkText {
    int x = 0;
    int dy = 0;
    QString text;
};
QList<MarkText> singleFootMarkTexts(const int32_t* marks, int count, int H, double frequence, bool percent,
                                    int chartWidth, const QStringList& names);

// The mark texts moved as little as needed to print whole on a drawing width pixels wide (the
// file's or the paper's, which can be narrower than the window): the texts of one row (one dy)
// keep their order, and those that would run past the right edge move left, pushing their
// neighbours, at least a few pixels apart while the row has room. textWidth: a text's width in
// the drawing's font.
void fitMarkTexts(QList<MarkText>& texts, const std::function<int(const QString&)>& textWidth, int width);

} // namespace analysis
} // namespace orvobox
