/*
 * Computes the power spectrum of a sway signal. `SpectrumOfSway` zero-pads the coordinate
 * differences to a power-of-two length and calls `PowerSpectrum`. `PowerSpectrum` runs the
 * in-place radix-2 `FFT` and then folds the bins into a one-sided spectrum with frequencies. The
 * FFT takes its sine and cosine tables from a process-wide cache keyed by length, which a mutex
 * guards.
 */
#include "analysis/UtilFFT.h"

#include <orvo/common/Delphi.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace orvobox::analysis {

namespace {

// S holds the negated sines and C the cosines, one entry per index 0..N-1.
struct Twiddles {
    std::vector<float> S, C;
};

// Sine and cosine tables of one length: w = 2 pi / N in extended precision stored as a single,
// then -sin(i w) and cos(i w) rounded to single.
const Twiddles& twiddlesFor(int N)
{
    static std::mutex lock;
    static std::map<int, std::unique_ptr<Twiddles>> cache;
    const std::lock_guard<std::mutex> guard(lock);
    // `operator[]` inserts an empty slot for a new length. The table is built below under the same
    // lock. Each table is owned by a `unique_ptr` in the map, so the returned reference stays
    // valid while other lengths are added.
    auto& slot = cache[N];
    if (!slot) {
        slot = std::make_unique<Twiddles>();
        slot->S.resize(size_t(N));
        slot->C.resize(size_t(N));
        const long double pi = 3.14159265358979323846264338327950288L;
        // The angle step is rounded to single before it is multiplied, so every angle is i times
        // that rounded step.
        const float w = float(2.0L * pi / (long double)N);
        for (int i = 0; i < N; ++i) {
            const long double a = (long double)i * (long double)w;
            slot->S[size_t(i)] = float(-sinl(a));
            slot->C[size_t(i)] = float(cosl(a));
        }
    }
    return *slot;
}

bool powerOfTwo(int n)
{
    return n >= 2 && n <= 65536 && (n & (n - 1)) == 0;
}

} // namespace

void FFT(float* Re, float* Im, int N)
{
    if (!powerOfTwo(N)) return;
    // Bit-reversal permutation.
    int j = 0;
    for (int i = 0; i <= N - 2; ++i) {
        if (i < j) {
            std::swap(Re[i], Re[j]);
            std::swap(Im[i], Im[j]);
        }
        int k = N / 2;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    int stages = 0;
    for (int n = N; n > 1; n /= 2) ++stages;
    const Twiddles& tw = twiddlesFor(N);
    const float* S = tw.S.data();
    const float* C = tw.C.data();
    int span = 2, half = 1;
    for (int m = 0; m < stages; ++m) {
        // In a stage of width span, butterfly jj uses the angle jj * N / span. So the twiddle
        // index advances by step for each jj.
        const int step = N / span;
        int t = 0;
        for (int jj = 0; jj < half; ++jj) {
            for (int i = jj; i < N; i += span) {
                const int p = i + half;
                float tr, ti;
                // At jj = 0 the twiddle is 1, so the product is skipped.
                if (jj == 0) {
                    tr = Re[p];
                    ti = Im[p];
                } else {
                    // Products of singles are exact in double: one rounding to single, as an
                    // extended-precision expression stored into a single.
                    tr = float(double(Re[p]) * C[t] - double(Im[p]) * S[t]);
                    ti = float(double(Re[p]) * S[t] + double(Im[p]) * C[t]);
                }
                // Re[p] is written first because both updates read the old Re[i].
                Re[p] = Re[i] - tr;
                Im[p] = Im[i] - ti;
                Re[i] = Re[i] + tr;
                Im[i] = Im[i] + ti;
            }
            t += step;
        }
        span *= 2;
        half *= 2;
    }
}

float SquaredModulus(float Re, float Im)
{
    return float(double(Re) * Re + double(Im) * Im);
}

void PowerSpectrum(float* Re, float* Im, int N, float Step)
{
    if (!powerOfTwo(N)) return;
    const float n = float(N);
    const float f = float(1.0 / (double(n) * n));
    FFT(Re, Im, N);
    const int h = N / 2;
    // Bins k and N - k read before any of them is overwritten: k < N - k for k < N/2.
    Re[0] = float(double(SquaredModulus(Re[0], Im[0])) * f);
    for (int k = 1; k < h; ++k)
        Re[k] = float((double(SquaredModulus(Re[k], Im[k])) + SquaredModulus(Re[N - k], Im[N - k])) * f);
    // At the Nyquist bin k = N/2 = N - k, so the single term is doubled instead of being added to
    // a second one.
    Re[h] = float(2.0 * SquaredModulus(Re[h], Im[h]) * f);
    // T is the length of the padded record in seconds. For example, N = 1024 and Step = 0.01 give
    // T = 10.24 s, so bin 1 is about 0.098 Hz.
    const float T = float(double(n) * Step);
    for (int k = 0; k <= h; ++k) Im[k] = float(double(k) / T);
}

float MaxOfSingles(const float* Values, int N)
{
    float m = Values[0];
    for (int k = 1; k <= N / 2; ++k)
        if (Values[k] > m) m = Values[k];
    return m;
}

int SpectrumLength(int Frames)
{
    // For example, 1500 frames give 2048. The length never exceeds 65536, and any longer sway is
    // cut to its first 65536 frames below.
    int n = 1024;
    while (n < Frames && n < 65536) n *= 2;
    return n;
}

SwaySpectrum SpectrumOfSway(const std::vector<double>& Coords, double MsPerImage, bool Logarithmic)
{
    SwaySpectrum out;
    if (Coords.empty() || !(MsPerImage > 0)) return out;
    const int N = SpectrumLength(int(Coords.size()));
    std::vector<float> re(size_t(N), 0.0f), im(size_t(N), 0.0f);
    const size_t frames = std::min(Coords.size(), size_t(N));
    // The sway is measured from the first frame, so re[0] is 0 and the padding adds no offset.
    for (size_t i = 0; i < frames; ++i) re[i] = float(Coords[0] - Coords[i]);
    PowerSpectrum(re.data(), im.data(), N, float(MsPerImage * 0.001));
    const int h = N / 2;
    if (Logarithmic) {
        const float M = MaxOfSingles(re.data(), N);
        for (int k = 0; k <= h; ++k) {
            // A maximum of 0 or NaN makes every logarithmic value 0.
            if (!(M > 0)) {
                re[size_t(k)] = 0;
                continue;
            }
            // The maximum maps to 10. A value 1e-10 of the maximum maps to 0 and is stored as 0,
            // as is a log of 0 or below.
            const double v = std::log10(double(re[size_t(k)]) / M) + 10.0;
            re[size_t(k)] = (v < 1e-10 || std::isnan(v)) ? 0.0f : float(v);
        }
    }
    out.Power = QVector<float>(re.begin(), re.begin() + h + 1);
    out.Frequency = QVector<float>(im.begin(), im.begin() + h + 1);
    return out;
}

QString FrequencyLabel(float Hz)
{
    return orvo::common::Format(QStringLiteral("%4.2f"), {double(Hz)});
}

} // namespace orvobox::analysis
