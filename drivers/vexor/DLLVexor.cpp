// DLLVexor.so: a simulated plate with a patient on it, answering the five driver entry points of
// the fenwa and QMR38 electronics. Settings: DLLVexor.ini beside the program and ORVO_SIM_*
// environment variables (drivers/README.md); they are read again at every interface opening.
#include <orvo/drivers/Vexor.h>
#include <orvo/drivers/sim/FeetModel.h>
#include <orvo/drivers/sim/ScanClock.h>
#include <orvo/drivers/sim/SimSettings.h>

#include <algorithm>
#include <memory>
#include <mutex>

#define VEXOR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace orvo::drivers::sim;

struct Interface {
    bool open = false;
    bool gone = false;        // lost for good: every later opening fails
    bool lost = false;        // lost; the next opening keeps the patient's clock running
    int64_t frames = 0;       // frames delivered since opened
};

struct Plate {
    std::mutex mutex;
    SimSettings settings;
    int sizeCols = 0, sizeRows = 0;  // from dllvexor_set_frame_size
    bool modeSet = false;            // from dllvexor_set_mode: overrides the settings' mode
    Mode modeOverride = Mode::Stand;
    std::unique_ptr<FeetModel> model;
    ScanClock clock;
    Interface fenwa, qmr38;
    int vp = 118;
    bool vpSet = false;

    // Reads the settings and (re)builds the patient; the clock restarts unless this opening
    // follows a lost interface.
    void open(bool keepClock) {
        settings = loadSimSettings();
        if (modeSet) settings.mode = modeOverride;
        int cols = sizeCols > 0 ? sizeCols : settings.cols > 0 ? settings.cols : 64;
        int rows = sizeRows > 0 ? sizeRows : settings.rows > 0 ? settings.rows : 64;
        if (!model || model->cols() != cols || model->rows() != rows || model->mode() != settings.mode
            || model->seed() != settings.seed)
            model = std::make_unique<FeetModel>(cols, rows, settings.mode, settings.seed);
        if (!vpSet) vp = settings.vp;
        if (clock.rate() != settings.rateHz || !keepClock) {
            clock.setRate(settings.rateHz);
            clock.restart();
        }
    }

    int32_t openInterface(Interface& itf) {
        std::lock_guard lock(mutex);
        const bool keepClock = itf.lost && model;
        open(keepClock);
        if (settings.failure == Failure::Init || itf.gone) {
            itf.open = false;
            return -1;
        }
        itf.open = true;
        itf.lost = false;
        itf.frames = 0;
        return 0;
    }

    int32_t acquire(Interface& itf, uint8_t* buffer) {
        std::lock_guard lock(mutex);
        // The fenwa electronics have no output level: a fixed gain.
        const double scale = &itf == &fenwa ? double(std::clamp(settings.fenwaPeak, 0, 255))
                                            : scaleForVP(vp, settings.vpFull);
        if (!buffer || !itf.open || !model) return -1;
        if ((settings.failure == Failure::Lost || settings.failure == Failure::Gone)
            && itf.frames >= settings.failAfter) {
            itf.open = false;
            itf.lost = true;
            if (settings.failure == Failure::Gone) itf.gone = true;
            return orvo::drivers::kVexorInterfaceLost;
        }
        const double t = clock.waitNextFrame();
        model->frame(t, scale, buffer);
        ++itf.frames;
        return 0;
    }
};

Plate& plate() {
    static Plate p;
    return p;
}

}  // namespace

VEXOR_EXPORT int32_t init_interface_fenwa(int32_t /*zero*/) {
    return plate().openInterface(plate().fenwa);
}

VEXOR_EXPORT int32_t acquisition_image_fenwa(int32_t /*zero*/, uint8_t* buffer) {
    Plate& p = plate();
    return p.acquire(p.fenwa, buffer);
}

VEXOR_EXPORT int32_t init_interface_qmr38(int32_t /*zero*/) {
    return plate().openInterface(plate().qmr38);
}

VEXOR_EXPORT int32_t acquisition_image_qmr38(int32_t /*zero*/, uint8_t* buffer) {
    Plate& p = plate();
    return p.acquire(p.qmr38, buffer);
}

VEXOR_EXPORT int32_t reglage_tension_sortie_qmr38(int32_t /*zero*/, uint8_t vp) {
    Plate& p = plate();
    std::lock_guard lock(p.mutex);
    p.vp = vp;
    p.vpSet = true;
    return p.qmr38.open ? 0 : -1;
}

// Not an entry point of the electronics: tells the simulator the size of the plate the host
// has selected (the frames of the five entry points then have cols x rows bytes). Takes effect
// at once; 0 for both values returns to the settings' size at the next opening.
VEXOR_EXPORT int32_t dllvexor_set_frame_size(int32_t cols, int32_t rows) {
    if (cols < 0 || rows < 0 || cols > 1024 || rows > 1024 || (cols == 0) != (rows == 0)) return -1;
    Plate& p = plate();
    std::lock_guard lock(p.mutex);
    p.sizeCols = cols;
    p.sizeRows = rows;
    if (cols > 0 && p.model && (p.model->cols() != cols || p.model->rows() != rows))
        p.model = std::make_unique<FeetModel>(cols, rows, p.settings.mode, p.settings.seed);
    return 0;
}

// Not an entry point of the electronics: puts another patient on the simulated plate ("stand",
// "walk", "sway" or "empty"), at once and for every later opening, so that one host session can
// record standing, walking and swaying. Null or "" returns to the settings' mode at the next
// opening. 0, or -1 for an unknown mode (nothing changed).
VEXOR_EXPORT int32_t dllvexor_set_mode(const char* mode) {
    Plate& p = plate();
    std::lock_guard lock(p.mutex);
    if (!mode || !*mode) {
        p.modeSet = false;
        return 0;
    }
    Mode m = Mode::Stand;
    if (!parseMode(mode, m)) return -1;
    p.modeSet = true;
    p.modeOverride = m;
    p.settings.mode = m;
    if (p.model && p.model->mode() != m) {
        p.model = std::make_unique<FeetModel>(p.model->cols(), p.model->rows(), m, p.settings.seed);
        p.clock.restart();
    }
    return 0;
}
