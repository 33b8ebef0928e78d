/*
 * Paces frames on a fixed grid of scan periods counted from restart(). Ticks older than the buffer
 * are skipped, so a late reader resumes at the oldest frame still held.
 */
#include <orvo/drivers/sim/ScanClock.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace orvo::drivers::sim {

void ScanClock::setRate(double rateHz) {
    // Non-finite, zero or negative rates become 0 (unpaced); higher rates are capped at 100000 Hz.
    rate_ = (std::isfinite(rateHz) && rateHz > 0.0) ? std::min(rateHz, 100000.0) : 0.0;
}

void ScanClock::restart() {
    t0_ = Clock::now();
    lastTick_ = -1;
    delivered_ = 0;
}

double ScanClock::waitNextFrame() {
    ++delivered_;
    if (rate_ <= 0.0) {
        ++lastTick_;
        return double(lastTick_) * 0.001;
    }
    const double period = 1.0 / rate_;
    const double now = std::chrono::duration<double>(Clock::now() - t0_).count();
    // The oldest frame the buffer still holds.
    const int64_t oldest = int64_t(std::ceil((now - buffer_) / period - 1e-9));
    // At 100 Hz with a 0.1 s buffer, a reader back at 1.0 s after tick 20 gets tick 90, not 21.
    const int64_t tick = std::max(lastTick_ + 1, oldest);
    lastTick_ = tick;
    const auto due = t0_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(tick) * period));
    std::this_thread::sleep_until(due);
    return double(tick) * period;
}

}  // namespace orvo::drivers::sim
