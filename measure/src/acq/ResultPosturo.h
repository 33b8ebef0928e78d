#pragma once
// Stabilometric values of a posturography acquisition, from the centre-of-pressure trace of
// its frames, measured on the acquisition's own plate: one sensor step is the plate's sensor pitch,
// lengths are in mm, positions in cm from the plate's centre, the swept, rectangle and envelope
// areas in mm2 and the RMS area in cm2 (each times the unit factors in force).
#include "acq/Util.h"

#include <array>

namespace orvobox {

class TAcqui;

// The 18 values of OVResultPost, in their order.
using TPostureResults = std::array<double, 18>;

class TResultPosturo {
public:
    explicit TResultPosturo(TAcqui* Acqui);

    // Computes every value from the acquisition's results list; nothing when the acquisition
    // has no identifier. Fewer than 3 frames give zeros.
    void Calc();
    TPostureResults Values() const;

    bool Valid = false;
    double PathLength = 0;
    double SwaySurface = 0;
    double LatSpeed = 0;
    double LatVariance = 0;
    double LatStdDev = 0;
    double LatRange = 0;
    double APSpeed = 0;
    double APVariance = 0;
    double APStdDev = 0;
    double APRange = 0;
    double QuadSpeed = 0;
    double XMean = 0;
    double YMean = 0;
    double X0 = 0;
    double Y0 = 0;
    double RectArea = 0;
    double RMSArea = 0;
    double EnvArea = 0;
    TRealList Instability;
    TAcqui* Acquisition = nullptr;  // not owned

private:
    void clearValues();
};

// Envelope area of a point set (two lists of equal length) around the origin: the farthest
// point of each 3-degree sector, joined sector to sector.
double EnvelopeArea(const TRealList& Xs, const TRealList& Ys);

} // namespace orvobox
