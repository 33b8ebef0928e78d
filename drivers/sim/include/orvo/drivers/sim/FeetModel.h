#pragma once
// Synthetic patient on a pressure plate: the frames a plate would deliver with a patient
// standing, walking across it or swaying on it.
//
// A frame is one byte per sensor, row after row with the column index running fastest.
// Columns run across the plate (column 0 = the patient's left), rows along it; the toes
// point towards row 0. The left foot lies in the left half (columns 0 .. cols/2 - 1),
// the right foot in the right half.
//
// The model yields a pressure in relative units: the peak of a standing frame is 1.0.
// A frame in bytes is pressure x scale, rounded, clipped at 255 (the electronics saturate).
// Everything depends only on (cols, rows, mode, seed, t): two models built alike give the
// same frames for the same times.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvo::drivers::sim {

enum class Mode { Empty, Stand, Walk, Sway };

// "stand", "walk", "sway", "empty" (case-insensitive); false on anything else.
bool parseMode(const std::string& text, Mode& mode);
const char* modeName(Mode mode);

// Walking: one pass across the plate every kWalkPeriod seconds. Within a pass the plate is
// empty, then the left foot lands, rolls from heel to toe and lifts, then (after a short
// empty gap) the right foot does the same, then the plate is empty again.
struct WalkTiming {
    static constexpr double kPeriod = 3.0;
    static constexpr double kLeftOn = 0.60;
    static constexpr double kStance = 0.75;
    static constexpr double kRightOn = 1.55;
};

class FeetModel {
public:
    FeetModel(int cols, int rows, Mode mode, uint32_t seed = 1);
    ~FeetModel();
    FeetModel(const FeetModel&) = delete;
    FeetModel& operator=(const FeetModel&) = delete;

    int cols() const { return cols_; }
    int rows() const { return rows_; }
    Mode mode() const { return mode_; }
    uint32_t seed() const { return seed_; }

    // Relative pressure of every sensor at time t (seconds), cols*rows values.
    void pressure(double t, float* out) const;
    // One frame of cols*rows bytes: round(pressure * scale), clipped to 0..255.
    void frame(double t, double scale, uint8_t* out) const;

    // Centre-of-pressure drift used by the sway mode, in [-1, 1] roughly (x: towards the
    // right foot, y: towards the toes).
    void swayOffset(double t, double& ml, double& ap) const;

private:
    struct Foot;
    void addFoot(const Foot& foot, const float* weights, float gain, float* out) const;

    int cols_;
    int rows_;
    Mode mode_;
    uint32_t seed_;
    std::vector<std::unique_ptr<Foot>> feet_;   // [0] left, [1] right
    double phase_[6] = {};
    float walkGain_ = 1.0f;
};

// Output scale of electronics whose output level is vp (0..255): the mean level rises in
// proportion to vp; at vp == vpFull a standing peak of 1.0 gives exactly 255.
double scaleForVP(int vp, int vpFull);

}  // namespace orvo::drivers::sim
