#include "acq/ResultPosturo.h"

#include "acq/AcqEnv.h"
#include "acq/Acqui.h"

#include <orvo/common/Delphi.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvobox {

using orvo::common::Round;

TResultPosturo::TResultPosturo(TAcqui* Acqui) : Acquisition(Acqui) {}

void TResultPosturo::clearValues()
{
    PathLength = SwaySurface = LatSpeed = LatVariance = LatStdDev = LatRange = 0;
    APSpeed = APVariance = APStdDev = APRange = QuadSpeed = 0;
    XMean = YMean = X0 = Y0 = RectArea = RMSArea = EnvArea = 0;
}

TPostureResults TResultPosturo::Values() const
{
    return {PathLength, SwaySurface, QuadSpeed, LatSpeed, LatVariance, LatStdDev, LatRange, APSpeed, APVariance,
            APStdDev,   APRange,     XMean,     YMean,    X0,          Y0,        RectArea, RMSArea, EnvArea};
}

void TResultPosturo::Calc()
{
    TAcqui* acq = Acquisition;
    if (!acq || acq->ID_Acq < 0) return;
    const int N = acq->NbImages;
    if (N < 3 || static_cast<int>(acq->Results.size()) < N) {
        // Too short a trace for the formulas (they divide by N(N-1) and M(M-1)).
        clearValues();
        Instability.ClearAll();
        Valid = true;
        return;
    }

    std::vector<double> cx(N), cy(N);
    for (int i = 0; i < N; ++i) {
        const TResults* r = acq->Results[static_cast<size_t>(i)].get();
        // A frame without load counts as the point (0, 0).
        cx[i] = r->COPValid ? r->COPX : 0.0;
        cy[i] = r->COPValid ? r->COPY : 0.0;
    }
    const double T = acq->MsPerImage;
    const double L = env::lengthFactor();
    const double sf = env::surfaceFactor();
    const double A = (sf == 1.0) ? 1.0 : sf * 0.01;
    // The plate's own sensor pitch (mm) and centre: one step is w mm across and h mm along. The
    // products below are arranged so that a 10 mm plate computes exactly what it always did
    // (w x 0.1 is then 1, h / w is 1 and 1 / w is 0.1).
    const double w = acq->SensorWidth(), h = acq->SensorHeight();

    // 1. Positions, in mm.
    int64_t MinX = 10000, MaxX = 0, MinY = 10000, MaxY = 0;
    double SX = 0, SXX = 0, SY = 0, SYY = 0;
    std::vector<int64_t> rx(N), ry(N);
    for (int i = 0; i < N; ++i) {
        const double X = w * cx[i], Y = h * cy[i];
        rx[i] = Round(X);
        ry[i] = Round(Y);
        if (MinX > X) MinX = rx[i];
        if (MaxX < X) MaxX = rx[i];
        if (MinY > Y) MinY = ry[i];
        if (MaxY < Y) MaxY = ry[i];
        SX += X;
        SXX += X * X;
        SY += Y;
        SYY += Y * Y;
    }
    // 2. Standard deviations of the positions; rounding can make a still trace's radicand a
    // hair below zero.
    const double nn = static_cast<double>(N) * (N - 1);
    LatStdDev = std::sqrt(std::max(0.0, (N * SXX - SX * SX) / nn)) * L;
    APStdDev = std::sqrt(std::max(0.0, (N * SYY - SY * SY) / nn)) * L;

    // 3-6. Mean point (in sensor steps), deviations, RMS and envelope areas.
    const double mx = SX / N * (w > 0 ? 1.0 / w : 0.0), my = SY / N * (h > 0 ? 1.0 / h : 0.0);
    // The RMS area in cm2 of the plate; the envelope in mm2, from deviations whose rows are
    // scaled to the column pitch (so that the sectors see the real directions).
    const double wcm = w * 0.1, hcm = h * 0.1;
    const double rowScale = w > 0 ? h / w : 0.0;
    TRealList dx, dy;
    dx.reserve(N);
    dy.reserve(N);
    double Q = 0;
    for (int i = 0; i < N; ++i) {
        const double a = cx[i] - mx, b = cy[i] - my;
        dx.AddReal(a);
        dy.AddReal(b * rowScale);
        const double ac = a * wcm, bc = b * hcm;
        Q += ac * ac + bc * bc;
    }
    RMSArea = M_PI * Q / N * A;
    EnvArea = A * EnvelopeArea(dx, dy) * (w * w);

    // 7. Positions relative to the plate centre, in cm.
    const int C = acq->Columns(), R = acq->Rows();
    X0 = PlateCentreX(w, C, cx[0]) * L;
    Y0 = PlateCentreY(h, R, cy[0]) * L;
    XMean = PlateCentreX(w, C, mx) * L;
    YMean = PlateCentreY(h, R, my) * L;

    // 8. Bounding rectangle.
    RectArea = A * static_cast<double>((MaxX - MinX) * (MaxY - MinY));

    // 9. Speeds.
    LatSpeed = APSpeed = LatVariance = APVariance = 0;
    if (T > 0) {
        const double D = N * T;
        PathLength = 0;
        Instability.ClearAll();
        Instability.reserve(N);
        Instability.AddReal(0);
        double SV = 0, SVV = 0, SW = 0, SWW = 0, AX = 0, AY = 0;
        for (int i = 0; i + 1 < N; ++i) {
            const double ax = std::fabs(cx[i] - cx[i + 1]) * w;
            const double ay = std::fabs(cy[i] - cy[i + 1]) * h;
            const double vx = ax / T * 1000, vy = ay / T * 1000;
            SV += vx;
            SVV += vx * vx;
            SW += vy;
            SWW += vy * vy;
            AX += ax;
            AY += ay;
            const double d = std::sqrt(ax * ax + ay * ay);
            Instability.AddReal(d / D * 1000);
            PathLength += d;
        }
        PathLength *= L;
        LatSpeed = AX / D * 1000 * L;
        APSpeed = AY / D * 1000 * L;
        const double M = N - 1;
        LatVariance = (M * SVV - SV * SV) / (M * (M - 1));
        APVariance = (M * SWW - SW * SW) / (M * (M - 1));
    }

    // 10. Swept surface, column by column of the rounded positions.
    {
        const int64_t span = MaxX - MinX + 1;
        std::vector<int64_t> cmin(static_cast<size_t>(std::max<int64_t>(span, 0)), 10000);
        std::vector<int64_t> cmax(cmin.size(), 0);
        for (int i = 0; i < N; ++i) {
            const int64_t k = rx[i] - MinX;
            if (k < 0 || k >= span) continue;
            if (ry[i] < cmin[k]) cmin[k] = ry[i];
            if (ry[i] > cmax[k]) cmax[k] = ry[i];
        }
        double surface = 0;
        int64_t Pmin = 0, Pmax = 0;
        for (int64_t k = 0; k < span; ++k) {
            int64_t Cmin = cmin[k], Cmax = cmax[k];
            if (Cmin == 10000) Cmin = Pmin;
            if (Cmax == 0) Cmax = Pmax;
            surface += (Cmax == Cmin) ? 1 : (Cmax - Cmin);
            Pmin = Cmin;
            Pmax = Cmax;
        }
        if (sf != 1.0) surface *= A;
        SwaySurface = surface;
    }

    // 11-13.
    LatRange = std::llabs(MaxX - MinX) * L;
    APRange = std::llabs(MaxY - MinY) * L;
    QuadSpeed = std::sqrt(LatSpeed * LatSpeed + APSpeed * APSpeed);
    Valid = true;
}

double EnvelopeArea(const TRealList& Xs, const TRealList& Ys)
{
    constexpr int kSectors = 120;
    const double step = M_PI / 60;
    double R[kSectors] = {};
    double PX[kSectors] = {};
    double PY[kSectors] = {};
    const auto& xs = Xs.values();
    const auto& ys = Ys.values();
    const size_t n = std::min(xs.size(), ys.size());
    for (size_t i = 0; i < n; ++i) {
        const double x = xs[i], y = ys[i];
        double theta;
        if (x == 0)
            theta = (y >= 0) ? M_PI / 2 : 3 * M_PI / 2;
        else if (y == 0)
            theta = (x > 0) ? 0 : M_PI;
        else {
            theta = std::atan(y / x);
            if (x < 0) theta += M_PI;
            if (y < 0 && x > 0) theta += 2 * M_PI;
        }
        // An angle that lands on 2π (or rounds onto it) belongs to sector 0.
        int k = static_cast<int>(theta / step) % kSectors;
        if (k < 0) k += kSectors;
        const double d = std::sqrt(x * x + y * y);
        if (d > R[k]) {
            R[k] = d;
            PX[k] = x;
            PY[k] = y;
        }
    }
    double area = 0;
    for (int k = 1; k < kSectors; ++k) area += std::fabs(PX[k] * PY[k - 1] - PX[k - 1] * PY[k]) / 2;
    area += std::fabs(PX[0] * PY[kSectors - 1] - PX[kSectors - 1] * PY[0]) / 2;
    return area;
}

} // namespace orvobox
