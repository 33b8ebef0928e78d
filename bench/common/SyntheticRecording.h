#pragma once
// Synthetic 48 x 48 recordings for the benchmarks, made in memory without a plate: the shape of
// the recording (plate, kind, frames, rate), then pictures drawn into its frames. Each filler
// ends with the recording's maximum images built, as a real recording stores them.
#include "acq/Acqui.h"
#include "core/Globals.h"
#include "hw/Plate.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace bench {

// A recording on a 48 x 48 plate of square sensors: its header, and frames of zeros for the
// images and the maximum images that follow them (one for a posture, one per foot for a walk).
struct RecordingShape {
    int plateType = 5;
    float sensorMm = 8;
    uint8_t kind = orvobox::mkPosturo;
    int frames = 0;
    float frequency = 50;
    int maxImages = 1;
};

inline void shapeRecording(orvobox::TAcqui& a, const RecordingShape& s)
{
    orvobox::TPlate& p = a.Plate();
    p.PlateType = s.plateType;
    p.Columns = p.Rows = 48;
    p.SensorWidth = p.SensorHeight = s.sensorMm;
    p.SensorCount = 48 * 48;
    a.DimImage = 48 * 48;
    a.TypeAcq = s.kind;
    a.NbImages = static_cast<uint16_t>(s.frames);
    a.Frequence = s.frequency;
    a.MsPerImage = 1000 / s.frequency;
    a.Poids = 75;
    a.Frames = QByteArray(static_cast<qsizetype>(s.frames + s.maxImages) * a.DimImage, '\0');
}

// Two standing feet, ellipses whose centres sway slowly side to side and front to back. A cell
// at ellipse distance d <= 1 reads base + peak x (1 - d), plus sensor noise from -4 to 3 when
// noise is on.
struct SwayingFeet {
    int leftFrom = 8, leftTo = 24, rightFrom = 24, rightTo = 40; // columns [from, to)
    double radiusX = 5, radiusY = 14;
    double base = 40, peak = 190;
    bool noise = false;
};

inline void fillSwayingFeet(orvobox::TAcqui& a, const RecordingShape& shape, const SwayingFeet& feet)
{
    shapeRecording(a, shape);
    uint32_t seed = 12345;
    for (int f = 0; f < shape.frames; ++f) {
        uint8_t* img = a.Image(f);
        const double sx = 1.5 * std::sin(f * 0.013), sy = 2.0 * std::cos(f * 0.007);
        for (int foot = 0; foot < 2; ++foot) {
            const double cx = (foot ? 31 : 16) + sx, cy = 24 + sy;
            for (int r = 6; r < 42; ++r)
                for (int c = foot ? feet.rightFrom : feet.leftFrom; c < (foot ? feet.rightTo : feet.leftTo); ++c) {
                    const double dx = (c - cx) / feet.radiusX, dy = (r - cy) / feet.radiusY;
                    const double d = dx * dx + dy * dy;
                    if (d > 1) continue;
                    int v = static_cast<int>(feet.base + feet.peak * (1 - d));
                    if (feet.noise) {
                        seed = seed * 1664525u + 1013904223u;
                        v += static_cast<int>(seed >> 29) - 4;
                    }
                    img[r * 48 + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                }
        }
    }
    a.BuildMaxImages();
}

// Two feet as upright bars of sensors, 20 rows by four columns each, moving together by up to
// two cells around the middle of the plate.
inline void fillSwayingBars(orvobox::TAcqui& a, const RecordingShape& shape)
{
    shapeRecording(a, shape);
    for (int i = 0; i < shape.frames; ++i) {
        uint8_t* img = a.Image(i);
        const int dx = int(std::lround(2 * std::sin(i * 0.05))), dy = int(std::lround(2 * std::cos(i * 0.031)));
        for (int r = 14; r < 34; ++r)
            for (int c : {14, 15, 16, 17, 30, 31, 32, 33}) img[(r + dy) * 48 + c + dx] = uint8_t(60 + (r * 7 + c * 3 + i) % 150);
    }
    a.BuildMaxImages();
}

// A walk: the left foot rolls from heel to toe during the first half, the right foot during the
// second, with sensor noise; seed varies the walks.
inline void fillWalk(orvobox::TAcqui& a, const RecordingShape& shape, uint32_t seed)
{
    shapeRecording(a, shape);
    const int frames = shape.frames, half = frames / 2;
    for (int f = 0; f < frames; ++f) {
        uint8_t* img = a.Image(f);
        const int foot = f < half ? 0 : 1;
        const double t = double(f % half) / half;
        const double cx = foot ? 30 : 16, cy = 40 - 30 * t;
        for (int r = 0; r < 48; ++r)
            for (int c = foot ? 24 : 8; c < (foot ? 38 : 22); ++c) {
                const double dx = (c - cx) / 5.0, dy = (r - cy) / 9.0;
                const double d = dx * dx + dy * dy;
                if (d > 1) continue;
                seed = seed * 1664525u + 1013904223u;
                const int v = static_cast<int>(230 * (1 - d)) + static_cast<int>(seed >> 29) - 4;
                img[r * 48 + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
    }
    a.BuildMaxImages();
}

} // namespace bench
