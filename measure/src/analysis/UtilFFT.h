#pragma once
// Spectral analysis of a posture sway: a radix-2 forward transform in single precision, the
// one-sided power spectrum, and the spectrum of one centre-of-pressure coordinate over the
// frames of an acquisition. Nothing here knows windows.
#include <QString>
#include <QVector>
#include <vector>

namespace orvobox::analysis {

// In-place forward transform of (Re[k], Im[k]), k = 0..N-1: X[k] = sum x[n] e^(-2 pi i kn / N),
// unnormalised, every intermediate value rounded to single precision. N must be a power of two
// from 2 to 65536; any other N leaves the arrays untouched. The twiddle tables are built once per
// length.
void FFT(float* Re, float* Im, int N);
// Re^2 + Im^2 rounded to single precision.
float SquaredModulus(float Re, float Im);
// Transforms (Re, Im) and overwrites Re[0..N/2] with the one-sided power spectrum (f = 1/(N*N),
// bins k and N-k summed, the Nyquist term doubled) and Im[0..N/2] with the frequency of each
// entry, k / (N * Step); Step is the sampling period in seconds.
void PowerSpectrum(float* Re, float* Im, int N, float Step);
// The largest of Values[0..N/2], starting from Values[0].
float MaxOfSingles(const float* Values, int N);

// Length of the transform for a sway of Frames frames: the smallest power of two that holds
// them, at least 1024.
int SpectrumLength(int Frames);

// The spectrum of one axis: N/2 + 1 values and their frequencies in Hz.
struct SwaySpectrum {
    QVector<float> Power;
    QVector<float> Frequency;
};
// The sway c(0) - c(i) of the coordinates, zero padded to SpectrumLength, as a power spectrum
// sampled every MsPerImage ms. Logarithmic: log10(value / max) + 10, values below 1e-10 as 0,
// and all 0 when the maximum is 0. Empty for no coordinate or a period not above 0.
SwaySpectrum SpectrumOfSway(const std::vector<double>& Coords, double MsPerImage, bool Logarithmic);
// The label of a frequency ("%4.2f", the process's decimal separator).
QString FrequencyLabel(float Hz);

} // namespace orvobox::analysis
