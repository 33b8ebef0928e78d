#pragma once
// Scan pacing of a simulated plate: frames come on a fixed grid of scan periods on the steady
// clock. A read returns the next frame after the previous one, waiting for its time when it is
// still to come. Like the electronics' buffer, frames wait up to `buffer` seconds for the
// reader; a reader that was away longer loses the older ones and gets the oldest frame still
// held. A rate of 0 disables the pacing (frames come at once, 1 ms apart in simulated time).
#include <chrono>
#include <cstdint>

namespace orvo::drivers::sim {

class ScanClock {
public:
    explicit ScanClock(double rateHz = 100.0, double bufferSeconds = 0.1) : buffer_(bufferSeconds) { setRate(rateHz); }
    void setRate(double rateHz);
    double rate() const { return rate_; }
    void restart();
    // Waits for the next scan period; returns the frame time in seconds since restart().
    double waitNextFrame();
    int64_t framesDelivered() const { return delivered_; }

private:
    using Clock = std::chrono::steady_clock;
    double rate_ = 100.0;
    double buffer_ = 0.1;
    Clock::time_point t0_ = Clock::now();
    int64_t lastTick_ = -1;
    int64_t delivered_ = 0;
};

}  // namespace orvo::drivers::sim
