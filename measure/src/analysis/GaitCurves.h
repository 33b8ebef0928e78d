#pragma once
// The curves of the gait-curves window, computed from the per-image results of a dynamic
// acquisition: contact surface, mean and peak pressure, speed and sideways travel (rotation) of
// the centre of pressure, one curve per foot. Pure computations: no table, no window.
//
// Images 0 .. H - 1 (H = NbImages div 2) are the left foot, H .. NbImages - 1 the right foot.
// Every point has x = its index in the curve; labels are the time of the point in ms.
#include <orvo/platform/ChartSeries.h>

#include <QString>
#include <QVector>
#include <cstdint>

namespace orvobox {

class TAcqui;

namespace analysis {

using orvo::platform::ChartPoint;

enum TGraphDynType : uint8_t { gtSurface = 0, gtMeanPressure = 1, gtPeakPressure = 2, gtSpeed = 3, gtRotation = 4 };

// What the curves read of one image.
struct GaitImage {
    bool copValid = false;
    double copX = 0;   // sensor steps from 0
    double copY = 0;
    int32_t surface = 0;        // cm² (the sensor count up to 3 loaded sensors)
    double meanPressure = 0;    // pressure unit in force
    double peakPressure = 0;
};

struct GaitInput {
    int nbImages = 0;
    double frequence = 0;       // images per second
    QVector<GaitImage> images;  // nbImages entries
};

// Unit factors (L for lengths from mm, S for surfaces from cm²) and the label formats.
struct GaitUnits {
    double lengthFactor = 1;
    double surfaceFactor = 1;
    QString surfFormat = QStringLiteral("%5.0f");
    QString pressureFormat = QStringLiteral("%5.0f");
    QString lengthFormat = QStringLiteral("%3.1f");
};

struct GaitCurvePair {
    QVector<ChartPoint> left;
    QVector<ChartPoint> right;
};

// The images of an acquisition (its results list, one per image).
GaitInput gaitInput(const TAcqui& acq);
// The units in force in the library.
GaitUnits currentGaitUnits();
// The input can give curves: at least 2 images and a frequency above 0.
bool gaitInputUsable(const GaitInput& in);

// Types 0..2: a point 0 labelled "0", then one rounded value per image of the foot.
GaitCurvePair CalcSurMoyMax(int type, const GaitInput& in, const GaitUnits& units);
// Type 3: the smoothed speed of the centre of pressure; diagonal multiplies by sqrt(2).
GaitCurvePair CalcSpeed(const GaitInput& in, const GaitUnits& units, bool diagonal);
// Type 4: the sideways travel of the centre of pressure, straight or diagonal.
GaitCurvePair CalcRotation(const GaitInput& in, const GaitUnits& units, bool diagonal);
// Any type (0..4); both curves empty for another type or an unusable input.
GaitCurvePair gaitCurves(int type, const GaitInput& in, const GaitUnits& units, bool diagonal);

// A value as a 6-byte real holds it.
double real48Round(double v);

} // namespace analysis
} // namespace orvobox
