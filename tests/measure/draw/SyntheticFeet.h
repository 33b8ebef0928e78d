// Footprints that look like what the plate delivers: two feet side by side on a grid, with a heel,
// a forefoot, toes and a lateral midfoot band, smooth edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace synthetic {

struct Bump { double x, y, sx, sy, peak; };

// One standing foot: centre column cx, rows spanning top..top+length (all in sensors); mirror for the right foot.
inline void addFoot(std::vector<double>& acc, int cols, int rows, double cx, double top, double length, bool right,
                    double load) {
    const double s = right ? 1.0 : -1.0;
    const double w = length * 0.33;
    const Bump bumps[] = {
        {cx - s * 0.05 * w, top + 0.86 * length, 0.22 * w, 0.12 * length, 1.00 * load},  // heel
        {cx - s * 0.05 * w, top + 0.32 * length, 0.34 * w, 0.09 * length, 0.80 * load},  // forefoot
        {cx + s * 0.22 * w, top + 0.32 * length, 0.16 * w, 0.07 * length, 0.45 * load},  // first metatarsal
        {cx + s * 0.30 * w, top + 0.60 * length, 0.12 * w, 0.16 * length, 0.38 * load},  // lateral band
        {cx - s * 0.18 * w, top + 0.10 * length, 0.10 * w, 0.05 * length, 0.50 * load},  // big toe
        {cx + s * 0.05 * w, top + 0.13 * length, 0.18 * w, 0.04 * length, 0.25 * load},  // toes
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            double v = 0;
            for (const Bump& b : bumps) {
                const double dx = (c - b.x) / b.sx, dy = (r - b.y) / b.sy;
                v += b.peak * std::exp(-0.5 * (dx * dx + dy * dy));
            }
            acc[size_t(r) * cols + c] += v;
        }
}

// A standing patient: both feet; values scaled so the largest is peak.
inline std::vector<uint8_t> standing(int cols, int rows, int peak = 255, double leftLoad = 1.0, double rightLoad = 0.9) {
    std::vector<double> acc(size_t(cols) * rows, 0.0);
    const double length = rows * 0.72;
    const double top = rows * 0.12;
    addFoot(acc, cols, rows, cols * 0.28, top, length, false, leftLoad);
    addFoot(acc, cols, rows, cols * 0.72, top, length, true, rightLoad);
    const double m = *std::max_element(acc.begin(), acc.end());
    std::vector<uint8_t> out(acc.size());
    for (size_t i = 0; i < acc.size(); ++i) out[i] = uint8_t(std::clamp(std::lround(acc[i] / m * peak), 0L, 255L));
    return out;
}

// One foot in the stance phase of a step: phase 0 heel strike .. 1 toe off, on the given side.
inline std::vector<uint8_t> stepFrame(int cols, int rows, bool right, double phase, int peak = 230) {
    std::vector<double> acc(size_t(cols) * rows, 0.0);
    const double length = rows * 0.72;
    const double top = rows * 0.12;
    const double cx = right ? cols * 0.70 : cols * 0.30;
    // Heel load fades out, forefoot and toes load in.
    std::vector<double> heel(acc.size(), 0.0), fore(acc.size(), 0.0);
    addFoot(heel, cols, rows, cx, top, length, right, 1.0);
    const double heelW = std::max(0.0, 1.0 - phase * 1.4);
    const double foreW = std::min(1.0, phase * 1.6);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const size_t i = size_t(r) * cols + c;
            const double rel = (r - top) / length; // 0 toes .. 1 heel
            const double wgt = rel > 0.7 ? heelW : (rel > 0.45 ? 0.6 * (heelW + foreW) : foreW);
            acc[i] = heel[i] * wgt;
        }
    double m = *std::max_element(acc.begin(), acc.end());
    if (m <= 0) m = 1;
    const double scale = peak * (0.6 + 0.4 * std::sin(phase * 3.14159));
    std::vector<uint8_t> out(acc.size());
    for (size_t i = 0; i < acc.size(); ++i) out[i] = uint8_t(std::clamp(std::lround(acc[i] / m * scale), 0L, 255L));
    return out;
}

} // namespace synthetic
