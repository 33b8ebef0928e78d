// The computations behind the posture windows, without windows: the single-precision transform
// and power spectrum, the spectrum of a sway, the degree-5 trend, the stabilogram curves and
// their ranges, the trace drawing and the comparison values.
#include "../acq/AcqFixture.h"

#include "acq/ResultPosturo.h"
#include "analysis/AcqPost.h"
#include "analysis/PostureFigures.h"
#include "analysis/UtilFFT.h"

#include <orvo/common/Delphi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace acqtest;
using namespace orvobox::analysis;

namespace {

// The one-sided power spectrum by a direct transform in double precision.
std::vector<double> directSpectrum(const std::vector<double>& x, int N)
{
    std::vector<std::complex<double>> X(static_cast<size_t>(N));
    for (int k = 0; k < N; ++k)
        for (size_t n = 0; n < x.size(); ++n)
            X[size_t(k)] += x[n] * std::polar(1.0, -2 * std::numbers::pi * double(k) * double(n) / N);
    std::vector<double> p(static_cast<size_t>(N / 2 + 1));
    const double f = 1.0 / (double(N) * N);
    p[0] = std::norm(X[0]) * f;
    for (int k = 1; k < N / 2; ++k) p[size_t(k)] = (std::norm(X[size_t(k)]) + std::norm(X[size_t(N - k)])) * f;
    p[size_t(N / 2)] = 2 * std::norm(X[size_t(N / 2)]) * f;
    return p;
}

struct FrenchFormat {
    orvo::common::FormatSettings saved = orvo::common::formatSettings();
    FrenchFormat() { orvo::common::setFormatSettings(orvo::common::frenchFormatSettings()); }
    ~FrenchFormat() { orvo::common::setFormatSettings(saved); }
};

} // namespace

TEST(Spectrum, PowerOfKnownSignals)
{
    const int N = 1024;
    std::vector<float> re(N), im(N, 0.0f);
    // A sine of amplitude 2 on bin 64: its power (A^2 / 2 summed over k and N - k) is 2.
    for (int n = 0; n < N; ++n) re[size_t(n)] = float(2 * std::sin(2 * std::numbers::pi * 64 * n / N));
    PowerSpectrum(re.data(), im.data(), N, 0.1f);
    EXPECT_NEAR(re[64], 2.0, 1e-5);
    for (int k = 0; k <= N / 2; ++k)
        if (k != 64) {
            EXPECT_LT(re[size_t(k)], 2e-6) << k;
        }
    EXPECT_FLOAT_EQ(im[1], 1.0f / (1024 * 0.1f));
    EXPECT_FLOAT_EQ(MaxOfSingles(re.data(), N), re[64]);

    // A constant: its square at 0 Hz. Alternating +-1: 2 at the Nyquist bin.
    std::fill(re.begin(), re.end(), 3.0f);
    std::fill(im.begin(), im.end(), 0.0f);
    PowerSpectrum(re.data(), im.data(), N, 0.1f);
    EXPECT_NEAR(re[0], 9.0, 1e-5);
    EXPECT_NEAR(re[1], 0.0, 1e-9);
    for (int n = 0; n < N; ++n) re[size_t(n)] = (n % 2) ? -1.0f : 1.0f;
    std::fill(im.begin(), im.end(), 0.0f);
    PowerSpectrum(re.data(), im.data(), N, 0.1f);
    EXPECT_NEAR(re[N / 2], 2.0, 1e-6);
    EXPECT_NEAR(re[0], 0.0, 1e-9);
    EXPECT_FLOAT_EQ(im[N / 2], 5.0f);
}

TEST(Spectrum, TransformMatchesDirectSumAndRefusesOtherLengths)
{
    for (int N : {2, 8, 64, 2048}) {
        std::vector<float> re(static_cast<size_t>(N)), im(static_cast<size_t>(N));
        std::vector<std::complex<double>> x(static_cast<size_t>(N));
        for (int n = 0; n < N; ++n) {
            re[size_t(n)] = float(std::cos(0.37 * n) + 0.01 * n);
            im[size_t(n)] = float(std::sin(0.11 * n));
            x[size_t(n)] = {re[size_t(n)], im[size_t(n)]};
        }
        FFT(re.data(), im.data(), N);
        double worst = 0, scale = 0;
        for (int k = 0; k < N; ++k) {
            std::complex<double> X;
            for (int n = 0; n < N; ++n) X += x[size_t(n)] * std::polar(1.0, -2 * std::numbers::pi * double(k) * n / N);
            worst = std::max(worst, std::abs(X - std::complex<double>(re[size_t(k)], im[size_t(k)])));
            scale = std::max(scale, std::abs(X));
        }
        EXPECT_LT(worst, 1e-5 * scale * std::log2(N)) << N;
    }
    std::vector<float> re{1, 2, 3}, im{0, 0, 0};
    FFT(re.data(), im.data(), 3);
    EXPECT_EQ(re, (std::vector<float>{1, 2, 3}));
}

TEST(Spectrum, SwayAgainstDoubleDirectTransform)
{
    FrenchFormat french;
    std::vector<double> cop;
    for (int i = 0; i < 512; ++i) cop.push_back(7.5 + 0.8 * std::sin(i * 0.21) + 0.3 * std::cos(i * 0.05 + 1));
    const SwaySpectrum s = SpectrumOfSway(cop, 100.0, false);
    ASSERT_EQ(s.Power.size(), 513);
    std::vector<double> sway;
    for (double c : cop) sway.push_back(cop[0] - c);
    const std::vector<double> ref = directSpectrum(sway, 1024);
    const double top = *std::max_element(ref.begin(), ref.end());
    for (int k = 0; k <= 512; ++k) EXPECT_NEAR(s.Power[k], ref[size_t(k)], 1e-5 * top) << k;
    // 10 Hz: steps of 10/1024 Hz up to 5 Hz, labels with the decimal separator of the settings.
    EXPECT_FLOAT_EQ(s.Frequency[512], 5.0f);
    EXPECT_EQ(FrequencyLabel(s.Frequency[0]), "0,00");
    EXPECT_EQ(FrequencyLabel(s.Frequency[1]), "0,01");
    EXPECT_EQ(FrequencyLabel(s.Frequency[2]), "0,02");

    const SwaySpectrum lg = SpectrumOfSway(cop, 100.0, true);
    EXPECT_FLOAT_EQ(*std::max_element(lg.Power.begin(), lg.Power.end()), 10.0f);
    EXPECT_GE(*std::min_element(lg.Power.begin(), lg.Power.end()), 0.0f);
}

TEST(Spectrum, EdgeCasesOfTheSway)
{
    struct Case {
        int frames;
        double ms;
        bool log;
        int points;
    } cases[] = {
        {512, 100, false, 513}, {1024, 100, false, 513}, {1025, 100, false, 1025},
        {2048, 100, true, 1025}, {5, 100, true, 513},    {512, 0, false, 0},
        {512, -5, false, 0},     {0, 100, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<double> cop(static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i) cop[size_t(i)] = std::sin(i * 0.3);
        EXPECT_EQ(SpectrumOfSway(cop, c.ms, c.log).Power.size(), c.points) << c.frames << " " << c.ms;
    }
    // A still sway: 0 everywhere, also in the logarithmic form.
    for (bool log : {false, true}) {
        const SwaySpectrum s = SpectrumOfSway(std::vector<double>(512, 4.25), 100, log);
        ASSERT_EQ(s.Power.size(), 513);
        EXPECT_EQ(*std::max_element(s.Power.begin(), s.Power.end()), 0.0f);
        EXPECT_EQ(*std::min_element(s.Power.begin(), s.Power.end()), 0.0f);
    }
    EXPECT_EQ(SpectrumLength(1), 1024);
    EXPECT_EQ(SpectrumLength(3500), 4096);
}

TEST(Trend, ReproducesPolynomialsAndLowersTheDegree)
{
    // A degree-5 polynomial of the index scaled to [-1, 1] comes back exactly.
    const int n = 200;
    std::vector<double> y;
    for (int i = 0; i < n; ++i) {
        const double x = -1 + 2.0 * i / (n - 1);
        y.push_back(3 - 2 * x + 0.5 * x * x - 4 * std::pow(x, 3) + 1.5 * std::pow(x, 4) + 2 * std::pow(x, 5));
    }
    const auto t = PolynomialTrend(y);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(t[size_t(i)], y[size_t(i)], 1e-9);
    // A degree-6 term is what the fit cannot follow: the trend differs from the data.
    std::vector<double> y6;
    for (int i = 0; i < n; ++i) y6.push_back(std::pow(-1 + 2.0 * i / (n - 1), 6));
    const auto t6 = PolynomialTrend(y6);
    EXPECT_GT(std::abs(t6[0] - 1.0), 0.01);
    // Fewer than 6 points: the polynomial through them; one point: itself; none: nothing.
    EXPECT_EQ(PolynomialTrend({}).size(), 0u);
    EXPECT_NEAR(PolynomialTrend({4.0})[0], 4.0, 1e-12);
    const std::vector<double> three{1, 5, 2};
    const auto t3 = PolynomialTrend(three);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t3[size_t(i)], three[size_t(i)], 1e-9);
}

// The practice's separator, as the pages and reports write the same values: a comma in French,
// a point where the practice's setting says so.
// (A deliberate departure: a point whatever the settings; see docs/departures.md.)
TEST(Fields, TextsOfValues)
{
    FrenchFormat french;
    struct Case {
        double v;
        int d;
        const char* text;
    } cases[] = {{12.5, 2, "12,50"}, {0, 2, "0,00"}, {12345678.9, 2, "12345678,9"}, {-3.14159, 1, "-3,1"}, {2, 1, "2,0"}};
    for (const Case& c : cases) EXPECT_EQ(FieldText(c.v, c.d), c.text) << c.v;
    EXPECT_EQ(QuotientText(5, 0, 1), "#");
    EXPECT_EQ(QuotientText(5, 2, 1), "2,5");
    orvo::common::FormatSettings point = orvo::common::frenchFormatSettings();
    point.DecimalSeparator = QLatin1Char('.');
    orvo::common::setFormatSettings(point);
    EXPECT_EQ(FieldText(12.5, 2), "12.50");
    EXPECT_EQ(QuotientText(5, 2, 1), "2.5");
}

// The trace window's block takes the decimals of the pages' path format: one in metric units,
// two in imperial ones, where an area of 0.26 in² would otherwise read 0,0.
TEST(Fields, TraceBlockDecimalsFollowTheUnitSystem)
{
    FrenchFormat french;
    GlobalsGuard guard;
    struct Case {
        int system;
        int decimals;
        const char* area;
    } cases[] = {{msMetric, 1, "17,7"}, {msImperial, 2, "0,26"}};
    for (const Case& c : cases) {
        Ini.MesureSystem = c.system;
        InitUnitLabels();
        EXPECT_EQ(LengthDecimals(), c.decimals) << c.system;
        TResultPosturo r(nullptr);
        r.EnvArea = c.system == msMetric ? 17.7 : 0.26;
        r.PathLength = 219.5;
        const auto f = PosturoDataFields(r, 100, 10, LengthDecimals());
        EXPECT_EQ(f["edEnvArea"], c.area) << c.system;
        EXPECT_EQ(f["edLong"], c.system == msMetric ? "219,5" : "219,50") << c.system;
    }
}

namespace {

// A 16 x 16 posture acquisition of 10 mm whose image i has its centre at (cols[i], rows[i]):
// one loaded sensor, or none for a negative column.
struct PostureAcq {
    GlobalsGuard guard;
    TAcqPost acq;
    PostureAcq(const std::vector<int>& cols, const std::vector<int>& rows, float freq = 10, int plate = 16)
    {
        describePlate(acq, plate, plate);
        makeFrames(acq, mkPosturo, int(cols.size()));
        acq.ID_Acq = 1;
        acq.Frequence = freq;
        acq.MsPerImage = freq > 0 ? 1000 / freq : 0;
        acq.Poids = 70;
        for (size_t i = 0; i < cols.size(); ++i)
            if (cols[i] >= 0) setSensor(acq, int(i), rows[i], cols[i], 200);
        acq.BuildMaxImages();
        acq.CalcResults();
    }
};

} // namespace

TEST(Stabilogram, DirectionsSharedScaleAndInstabilityRange)
{
    // Rows go 8 -> 6 (towards row 0: positive antero-posterior), columns 8 -> 11 (positive lateral).
    PostureAcq p({8, 9, 10, 11, 11, 11, 11}, {8, 8, 7, 6, 6, 6, 6});
    TResultPosturo r(&p.acq);
    r.Calc();
    const StabiloCurves c = ComputeStabiloCurves(p.acq, r, 1.0);
    ASSERT_EQ(c.Ant.size(), 7u);
    EXPECT_DOUBLE_EQ(c.Ant[0], 0);
    EXPECT_DOUBLE_EQ(c.Ant[3], 20);  // two rows of 10 mm
    EXPECT_DOUBLE_EQ(c.Lat[3], 30);
    EXPECT_DOUBLE_EQ(c.DevMin, -1.5);  // 0 .. 30 with 5 % each side, for both charts
    EXPECT_DOUBLE_EQ(c.DevMax, 31.5);
    ASSERT_EQ(c.Ins.size(), 7u);
    ASSERT_EQ(c.Trend.size(), 7u);
    double hi = 0, lo = 0;
    for (size_t i = 0; i < 7; ++i) {
        hi = std::max({hi, c.Ins[i], c.Trend[i]});
        lo = std::min({lo, c.Ins[i], c.Trend[i]});
    }
    EXPECT_DOUBLE_EQ(c.InsMax, 1.1 * hi);
    EXPECT_DOUBLE_EQ(c.InsMin, 1.2 * lo);

    // Inches: every value times the length factor.
    const StabiloCurves in = ComputeStabiloCurves(p.acq, r, 1 / 25.4);
    EXPECT_NEAR(in.Lat[3], 30 / 25.4, 1e-12);
    EXPECT_NEAR(in.Ins[1], c.Ins[1] / 25.4, 1e-12);
}

TEST(Stabilogram, FlatAndLoadlessAndZeroFrequency)
{
    // A still centre: deviations 0 with +-1 around them, instability 0 .. 1.
    PostureAcq still({5, 5, 5, 5, 5}, {5, 5, 5, 5, 5});
    TResultPosturo r(&still.acq);
    r.Calc();
    StabiloCurves c = ComputeStabiloCurves(still.acq, r, 1.0);
    EXPECT_DOUBLE_EQ(c.DevMin, -1);
    EXPECT_DOUBLE_EQ(c.DevMax, 1);
    EXPECT_DOUBLE_EQ(c.InsMin, 0);
    EXPECT_DOUBLE_EQ(c.InsMax, 1);

    // A loadless image counts at (0, 0).
    PostureAcq gap({5, -1, 5}, {5, 0, 5});
    TResultPosturo rg(&gap.acq);
    rg.Calc();
    c = ComputeStabiloCurves(gap.acq, rg, 1.0);
    EXPECT_DOUBLE_EQ(c.Lat[1], -50);
    EXPECT_DOUBLE_EQ(c.Ant[1], 50);

    // Frequency 0: no instability, empty chart range 0 .. 1.
    PostureAcq zero({5, 6, 7}, {5, 5, 5}, 0);
    TResultPosturo rz(&zero.acq);
    rz.Calc();
    c = ComputeStabiloCurves(zero.acq, rz, 1.0);
    EXPECT_TRUE(c.Ins.empty());
    EXPECT_TRUE(c.Trend.empty());
    EXPECT_DOUBLE_EQ(c.InsMax, 1);
}

TEST(Trace, PixelsOfCentresAxesAndText)
{
    FrenchFormat french;
    // Two sensors of equal load put the centre at (15.5, 15.5) on a 32 x 32 plate.
    GlobalsGuard guard;
    TAcqPost a;
    describePlate(a, 32, 32);
    makeFrames(a, mkPosturo, 3);
    a.ID_Acq = 1;
    a.Frequence = 10;
    for (int i = 0; i < 3; ++i) {
        setSensor(a, i, 15, 15, 200);
        setSensor(a, i, 16, 16, 200);
    }
    a.BuildMaxImages();
    a.CalcResults();
    const TraceColors ink = TraceColors::paper();
    EXPECT_EQ(a.TracePoint(15.5, 15.5, 512, 512), QPoint(256, 256));

    // Join off: the pixel, no axes, no sensors.
    QImage img = a.DrawTrace(512, 512, 3, false, false, true, ink);
    EXPECT_EQ(img.size(), QSize(512, 512));
    EXPECT_EQ(img.pixel(256, 256), ink.Trace);
    EXPECT_EQ(img.pixel(256, 400), ink.Background);
    EXPECT_EQ(img.pixel(400, 256), ink.Background);

    // Sensors: 2 x 2 dots at the loaded cells of the maximum image.
    img = a.DrawTrace(512, 512, 3, true, false, true, ink);
    const QPoint s = a.TracePoint(16, 16, 512, 512);
    EXPECT_EQ(img.pixel(s + QPoint(1, 1)), ink.Sensors);
    EXPECT_EQ(img.pixel(s + QPoint(2, 2)), ink.Background);

    // Plate axes with a zoom and a pan: through (Round(W div 2 x Zoom - PanX x Zoom), ...).
    a.Zoom = 2.5;
    a.PanX = 100;
    a.PanY = 100;
    img = a.DrawTrace(512, 512, 1, false, true, true, ink);
    const int xc = int(orvo::common::Round(256 * 2.5 - 100 * 2.5)), yc = int(orvo::common::Round(256 * 2.5 - 100 * 2.5));
    int onV = 0, onH = 0;
    for (int y = 0; y < 512; ++y) onV += img.pixel(xc, y) == ink.Trace;
    for (int x = 0; x < 512; ++x) onH += img.pixel(x, yc) == ink.Trace;
    EXPECT_GT(onV, 150);  // dotted
    EXPECT_GT(onH, 150);
    EXPECT_EQ(a.ZoomText(), "Zoom X 2,50");
    // The text is in the top left corner, in the text colour.
    bool text = false;
    for (int y = 1; y < 14 && !text; ++y)
        for (int x = 1; x < 40 && !text; ++x) text = img.pixel(x, y) == ink.Text && x != xc && y != yc;
    EXPECT_TRUE(text);
}

TEST(Trace, MeanAxesOnOtherPlatesAndUnits)
{
    // 48 x 48 of 8 mm: the cross sits on the mean centre's pixel, whatever the length unit.
    for (float factor : {1.0f, float(1 / 25.4)}) {
        PostureAcq p({10, 12, 14}, {30, 30, 33}, 10, 48);
        orvobox::Units.LengthFactor = factor;
        p.acq.Plate().SensorWidth = 8;
        p.acq.Plate().SensorHeight = 8;
        const auto mean = p.acq.MeanCentre();
        ASSERT_TRUE(mean);
        EXPECT_DOUBLE_EQ(mean->x(), 12);
        EXPECT_DOUBLE_EQ(mean->y(), 31);
        const TraceColors ink = TraceColors::paper();
        const QImage img = p.acq.DrawTrace(480, 480, 3, false, true, false, ink, mean);
        const QPoint c = p.acq.TracePoint(12, 31, 480, 480);
        EXPECT_EQ(c, QPoint(125, 315));
        int onV = 0;
        for (int y = 0; y < 480; ++y) onV += img.pixel(c.x(), y) == ink.Trace;
        EXPECT_GT(onV, 150);
        // Without a mean the axes cross at the plate centre.
        const QImage plate = p.acq.DrawTrace(480, 480, 3, false, true, false, ink);
        int onCentre = 0;
        for (int y = 0; y < 480; ++y) onCentre += plate.pixel(240, y) == ink.Trace;
        EXPECT_GT(onCentre, 150);
    }
}

TEST(Trace, OnePixelPerPathAtFirstImageAndPanClamp)
{
    PostureAcq p({3, 4, 5, 6}, {3, 3, 3, 3});
    const TraceColors ink = TraceColors::paper();
    const QImage img = p.acq.DrawTrace(160, 160, 1, false, true, true, ink);
    // Image 0 only: one point, no line towards image 1.
    EXPECT_EQ(img.pixel(p.acq.TracePoint(3, 3, 160, 160)), ink.Trace);
    EXPECT_EQ(img.pixel(p.acq.TracePoint(4, 3, 160, 160)), ink.Background);
    const QImage all = p.acq.DrawTrace(160, 160, 4, false, true, true, ink);
    const QPoint a = p.acq.TracePoint(3, 3, 160, 160), b = p.acq.TracePoint(6, 3, 160, 160);
    EXPECT_EQ(all.pixel((a.x() + b.x()) / 2, a.y()), ink.Trace);
    EXPECT_EQ(ClampPan(-30), 0);
    EXPECT_EQ(ClampPan(70000), 65535);
    EXPECT_EQ(ClampPan(12.7), 12);
}

TEST(Comparison, RatiosAndUndefinedQuotients)
{
    FrenchFormat french;
    PostureAcq p({3, 4, 6, 5, 7, 6}, {3, 5, 4, 6, 5, 7});
    TResultPosturo r(&p.acq);
    r.Calc();
    ASSERT_GT(r.PathLength, 0);
    r.EnvArea = 12.5;  // a sway this short has no envelope of adjacent sectors
    ComparedMeasure m{&r, p.acq.NbImages, p.acq.Frequence};
    const auto same = ComparisonFields(m, m);
    for (const char* box : {"edRLength", "edREnvArea", "edRRectArea", "edRRMSArea", "edRSurf", "edRLT", "edRLSE", "edRLS"}) {
        const QString t = same.value(QString::fromLatin1(box));
        EXPECT_TRUE(t == "100,00" || (t == "#" && r.SwaySurface == 0)) << box << " " << t.toStdString();
    }
    // A second measurement with envelope area 0.
    TResultPosturo flat = r;
    flat.EnvArea = 0;
    ComparedMeasure f{&flat, p.acq.NbImages, p.acq.Frequence};
    const auto z = ComparisonFields(m, f);
    EXPECT_EQ(z["edLES2"], "#");
    EXPECT_EQ(z["edREnvArea"], "#");
    EXPECT_EQ(z["edRLSE"], "#");
    EXPECT_EQ(z["edLES1"], QuotientText(r.PathLength, r.EnvArea, 2));
    // Frequency 0 of the first: its length over duration and the ratio are undefined.
    ComparedMeasure nf{&r, p.acq.NbImages, 0};
    const auto q = ComparisonFields(nf, m);
    EXPECT_EQ(q["edLengthTime1"], "#");
    EXPECT_EQ(q["edRLT"], "#");
    // Swapping: r -> 10000 / r.
    TResultPosturo half = r;
    half.PathLength = r.PathLength / 4;
    ComparedMeasure h{&half, p.acq.NbImages, p.acq.Frequence};
    EXPECT_EQ(ComparisonFields(m, h)["edRLength"], "400,00");
    EXPECT_EQ(ComparisonFields(h, m)["edRLength"], "25,00");
    EXPECT_EQ(ComparisonFields(m, h)["edLong1"], FieldText(r.PathLength, 2));

    // The trace window's block: one decimal, "#" for a duration of 0.
    const auto d = PosturoDataFields(r, p.acq.NbImages, 0);
    EXPECT_EQ(d["edLengthTime"], "#");
    EXPECT_EQ(d["edLong"], FieldText(r.PathLength, 1));
    EXPECT_EQ(PosturoDataFields(flat, p.acq.NbImages, 10)["edLES"], "#");
}
