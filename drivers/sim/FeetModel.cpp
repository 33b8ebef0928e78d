// Synthetic feet: each foot is a set of pressure templates (heel, lateral midfoot, three
// metatarsal areas, hallux, lesser toes) computed once over the foot's bounding box; a frame is
// a weighted sum of the templates, the weights following the mode (standing, a step rolling
// from heel to toe, a slowly drifting centre of pressure).
#include <orvo/drivers/sim/FeetModel.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace orvo::drivers::sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRegions = 7;
enum Region { Heel, MidLat, Met1, Met23, Met45, Hallux, Toes };

struct Peak { double uc, vc, su, sv, amp; };
// u: 0 heel .. 1 tip of the toes; v: across the foot in half-widths, medial side positive.
constexpr Peak kPeaks[kRegions] = {
    {0.130, 0.00, 0.075, 0.40, 1.00},  // heel
    {0.470, -0.55, 0.100, 0.22, 0.22}, // lateral midfoot
    {0.710, 0.55, 0.045, 0.22, 0.70},  // first metatarsal head
    {0.720, 0.10, 0.050, 0.25, 0.80},  // second and third
    {0.690, -0.50, 0.045, 0.22, 0.50}, // fourth and fifth
    {0.910, 0.50, 0.035, 0.20, 0.60},  // hallux
    {0.885, -0.30, 0.030, 0.30, 0.30}, // lesser toes
};
constexpr double kBase = 0.22;  // soft-tissue contact over the whole outline
constexpr double kWalkPeak = 1.12;  // highest peak of a step, standing peak = 1

// Outline: the foot covers -lat(u) <= v <= med(u). The medial edge goes below zero at the
// arch, where only the lateral border touches the plate.
constexpr int kOutline = 13;
constexpr double kU[kOutline] = {0.0, 0.04, 0.12, 0.30, 0.40, 0.50, 0.60, 0.70, 0.80, 0.86, 0.92, 0.97, 1.0};
constexpr double kLat[kOutline] = {0.0, 0.42, 0.62, 0.72, 0.76, 0.80, 0.86, 0.92, 0.88, 0.70, 0.45, 0.20, 0.0};
constexpr double kMed[kOutline] = {0.0, 0.42, 0.60, 0.45, 0.05, -0.15, 0.25, 0.95, 0.95, 0.90, 0.80, 0.55, 0.0};

double interp(const double* ys, double u) {
    if (u <= 0.0 || u >= 1.0) return 0.0;
    int i = 1;
    while (i < kOutline - 1 && kU[i] < u) ++i;
    const double f = (u - kU[i - 1]) / (kU[i] - kU[i - 1]);
    return ys[i - 1] + f * (ys[i] - ys[i - 1]);
}

double smooth(double x, double a, double b) {
    if (x <= a) return 0.0;
    if (x >= b) return 1.0;
    const double s = (x - a) / (b - a);
    return s * s * (3.0 - 2.0 * s);
}

// Share of the soft-tissue base that belongs to each region (sums to 1 along the foot).
void baseShares(double u, double* share) {
    const double rear = 1.0 - smooth(u, 0.29, 0.37);
    const double toe = smooth(u, 0.80, 0.88);
    const double fore = smooth(u, 0.58, 0.66) - toe;
    const double mid = 1.0 - rear - fore - toe;
    share[Heel] = rear;
    share[MidLat] = mid;
    share[Met1] = share[Met23] = share[Met45] = fore / 3.0;
    share[Hallux] = share[Toes] = toe / 2.0;
}

uint64_t mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

double unit(uint64_t h) { return double(h >> 11) * (1.0 / 9007199254740992.0); }

// Stance of one step, phase p in [0, 1): heel strike, foot flat, heel off, toe off.
void stanceWeights(double p, float* w) {
    const double heel = 1.0 * smooth(p, 0.0, 0.12) * (1.0 - smooth(p, 0.35, 0.60));
    const double mid = 0.9 * smooth(p, 0.08, 0.25) * (1.0 - smooth(p, 0.55, 0.75));
    const double push = 1.0 + 0.25 * std::exp(-std::pow((p - 0.75) / 0.08, 2));
    const double fore = smooth(p, 0.12, 0.35) * (1.0 - smooth(p, 0.80, 0.96)) * push;
    const double toe = 1.1 * smooth(p, 0.30, 0.50) * (1.0 - smooth(p, 0.88, 1.0));
    w[Heel] = float(heel);
    w[MidLat] = float(mid);
    w[Met1] = w[Met23] = w[Met45] = float(fore);
    w[Hallux] = w[Toes] = float(toe);
}

}  // namespace

bool parseMode(const std::string& text, Mode& mode) {
    std::string t;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) t += char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "stand") mode = Mode::Stand;
    else if (t == "walk") mode = Mode::Walk;
    else if (t == "sway") mode = Mode::Sway;
    else if (t == "empty") mode = Mode::Empty;
    else return false;
    return true;
}

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Empty: return "empty";
    case Mode::Stand: return "stand";
    case Mode::Walk: return "walk";
    case Mode::Sway: return "sway";
    }
    return "?";
}

double scaleForVP(int vp, int vpFull) {
    vp = std::clamp(vp, 0, 255);
    if (vpFull <= 0) vpFull = 1;
    return 255.0 * double(vp) / double(vpFull);
}

struct FeetModel::Foot {
    int x0 = 0, y0 = 0, w = 0, h = 0;   // bounding box on the plate
    std::vector<float> tmpl;            // w*h*kRegions, regions innermost
};

FeetModel::FeetModel(int cols, int rows, Mode mode, uint32_t seed)
    : cols_(std::max(cols, 1)), rows_(std::max(rows, 1)), mode_(mode), seed_(seed) {
    uint64_t rng = mix64(seed);
    auto next = [&rng]() { rng = mix64(rng); return unit(rng); };
    for (double& ph : phase_) ph = 2.0 * kPi * next();

    // The patient: foot length, width, stance width and out-toeing vary a little with the seed.
    const double len = rows_ * (0.60 + 0.04 * next());
    const double halfW = cols_ * (0.110 + 0.01 * next());
    const double angle = (4.0 + 5.0 * next()) * kPi / 180.0;
    const double spread = 0.20 + 0.02 * next();
    const double yShift = rows_ * 0.03;

    double rawPeak = 0.0;
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const double xc = cols_ * (left ? 0.5 - spread : 0.5 + spread);
        const double yc = rows_ * 0.5 + (left ? yShift : -yShift);
        const double s = std::sin(angle), c = std::cos(angle);
        // Unit vectors of the foot: heel to toe, and towards the medial side.
        const double ax = left ? -s : s, ay = -c;
        const double mx = left ? c : -c, my = -s;
        // Bounding box of the foot, a sensor of margin around it.
        const double ext = 0.5 * len * std::fabs(ax) + halfW * std::fabs(mx);
        const double eyt = 0.5 * len * std::fabs(ay) + halfW * std::fabs(my);
        auto foot = std::make_unique<Foot>();
        foot->x0 = std::clamp(int(std::floor(xc - ext)) - 1, 0, cols_ - 1);
        foot->y0 = std::clamp(int(std::floor(yc - eyt)) - 1, 0, rows_ - 1);
        const int x1 = std::clamp(int(std::ceil(xc + ext)) + 1, foot->x0 + 1, cols_);
        const int y1 = std::clamp(int(std::ceil(yc + eyt)) + 1, foot->y0 + 1, rows_);
        foot->w = x1 - foot->x0;
        foot->h = y1 - foot->y0;
        foot->tmpl.assign(size_t(foot->w) * foot->h * kRegions, 0.0f);

        constexpr int kSub = 4;  // sub-samples per sensor side: partial cover at the outline
        for (int y = 0; y < foot->h; ++y) {
            for (int x = 0; x < foot->w; ++x) {
                double acc[kRegions] = {};
                for (int sy = 0; sy < kSub; ++sy) {
                    for (int sx = 0; sx < kSub; ++sx) {
                        const double px = foot->x0 + x + (sx + 0.5) / kSub - xc;
                        const double py = foot->y0 + y + (sy + 0.5) / kSub - yc;
                        const double u = (px * ax + py * ay) / len + 0.5;
                        const double v = (px * mx + py * my) / halfW;
                        if (u <= 0.0 || u >= 1.0) continue;
                        if (v > interp(kMed, u) || -v > interp(kLat, u)) continue;
                        double share[kRegions];
                        baseShares(u, share);
                        for (int r = 0; r < kRegions; ++r) {
                            const Peak& k = kPeaks[r];
                            const double du = (u - k.uc) / k.su, dv = (v - k.vc) / k.sv;
                            acc[r] += k.amp * std::exp(-0.5 * (du * du + dv * dv)) + kBase * share[r];
                        }
                    }
                }
                float* t = &foot->tmpl[(size_t(y) * foot->w + x) * kRegions];
                double sum = 0.0;
                for (int r = 0; r < kRegions; ++r) {
                    t[r] = float(acc[r] / (kSub * kSub));
                    sum += t[r];
                }
                rawPeak = std::max(rawPeak, sum);
            }
        }
        feet_.push_back(std::move(foot));
    }
    // Standing peak = 1.
    if (rawPeak > 0.0)
        for (auto& f : feet_)
            for (float& v : f->tmpl) v = float(v / rawPeak);

    // A step loads one foot alone, and harder than standing: its highest peak over the stance
    // is set to kWalkPeak.
    double stepPeak = 0.0;
    const Foot& foot = *feet_[0];
    for (int k = 0; k < 100; ++k) {
        float w[kRegions];
        stanceWeights(k / 100.0, w);
        for (size_t i = 0; i + kRegions <= foot.tmpl.size(); i += kRegions) {
            double sum = 0.0;
            for (int r = 0; r < kRegions; ++r) sum += w[r] * foot.tmpl[i + r];
            stepPeak = std::max(stepPeak, sum);
        }
    }
    walkGain_ = stepPeak > 0.0 ? float(kWalkPeak / stepPeak) : 1.0f;
}

FeetModel::~FeetModel() = default;

void FeetModel::swayOffset(double t, double& ml, double& ap) const {
    const double w = 2.0 * kPi;
    ml = 0.45 * std::sin(w * 0.11 * t + phase_[0]) + 0.25 * std::sin(w * 0.27 * t + phase_[1])
         + 0.10 * std::sin(w * 2.6 * t + phase_[2]);
    ap = 0.45 * std::sin(w * 0.08 * t + phase_[3]) + 0.25 * std::sin(w * 0.23 * t + phase_[4])
         + 0.10 * std::sin(w * 3.1 * t + phase_[5]);
}

void FeetModel::addFoot(const Foot& foot, const float* weights, float gain, float* out) const {
    for (int y = 0; y < foot.h; ++y) {
        float* row = out + size_t(foot.y0 + y) * cols_ + foot.x0;
        const float* t = &foot.tmpl[size_t(y) * foot.w * kRegions];
        for (int x = 0; x < foot.w; ++x, t += kRegions) {
            float s = 0.0f;
            for (int r = 0; r < kRegions; ++r) s += weights[r] * t[r];
            row[x] += gain * s;
        }
    }
}

void FeetModel::pressure(double t, float* out) const {
    std::fill(out, out + size_t(cols_) * rows_, 0.0f);
    float w[kRegions];
    switch (mode_) {
    case Mode::Empty:
        return;
    case Mode::Stand: {
        std::fill(w, w + kRegions, 1.0f);
        // A slight static asymmetry between the feet; the more loaded foot keeps the peak of 1.
        const float tilt = float(0.04 * std::sin(phase_[0]));
        const float norm = 1.0f / (1.0f + std::fabs(tilt));
        addFoot(*feet_[0], w, (1.0f - tilt) * norm, out);
        addFoot(*feet_[1], w, (1.0f + tilt) * norm, out);
        return;
    }
    case Mode::Walk: {
        double tc = std::fmod(t, WalkTiming::kPeriod);
        if (tc < 0) tc += WalkTiming::kPeriod;
        const double starts[2] = {WalkTiming::kLeftOn, WalkTiming::kRightOn};
        for (int side = 0; side < 2; ++side) {
            const double p = (tc - starts[side]) / WalkTiming::kStance;
            if (p < 0.0 || p >= 1.0) continue;
            stanceWeights(p, w);
            addFoot(*feet_[side], w, walkGain_, out);
        }
        return;
    }
    case Mode::Sway: {
        double ml, ap;
        swayOffset(t, ml, ap);
        const float back = float(1.0 - 0.3 * ap), front = float(1.0 + 0.3 * ap);
        w[Heel] = back;
        w[MidLat] = 1.0f;
        w[Met1] = w[Met23] = w[Met45] = front;
        w[Hallux] = w[Toes] = float(1.0 + 0.4 * ap);
        const float k = 1.0f / 1.3f;
        addFoot(*feet_[0], w, k * float(1.0 - 0.25 * ml), out);
        addFoot(*feet_[1], w, k * float(1.0 + 0.25 * ml), out);
        return;
    }
    }
}

void FeetModel::frame(double t, double scale, uint8_t* out) const {
    const size_t n = size_t(cols_) * rows_;
    std::memset(out, 0, n);
    if (mode_ == Mode::Empty || scale <= 0.0) return;
    // Only the feet's boxes carry load; work on them alone.
    thread_local std::vector<float> p;
    if (p.size() < n) p.resize(n);
    pressure(t, p.data());
    const uint64_t key = mix64(uint64_t(seed_) * 0x100000001B3ull ^ uint64_t(std::llround(t * 1000.0)));
    for (const auto& f : feet_) {
        for (int y = 0; y < f->h; ++y) {
            const size_t rowStart = size_t(f->y0 + y) * cols_ + f->x0;
            for (int x = 0; x < f->w; ++x) {
                const size_t i = rowStart + x;
                const float v = p[i];
                if (v <= 0.0f) continue;
                // Sensor noise: +-2 % of the reading.
                const double noise = 1.0 + 0.04 * (unit(mix64(key ^ i)) - 0.5);
                const double b = v * scale * noise + 0.5;
                out[i] = b >= 255.0 ? 255 : uint8_t(b);
            }
        }
    }
}

}  // namespace orvo::drivers::sim
