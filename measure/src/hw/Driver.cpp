/*
 * Binds the acquisition driver's entry points by name from a shared library and forwards each
 * plate call to them. One Binding is allocated on first use and never freed; it holds the library,
 * the resolved function pointers and the last load error. Loaded, the two openings and
 * SetFrameSize ask for a retry of a failed load, while the reads, the level setting and LoadError
 * use whatever the earlier attempts left. The init, read and level wrappers pass 0 as their first
 * argument and return -1 when their entry point is null.
 */
#include "hw/Driver.h"

#include <orvo/drivers/Vexor.h>
#include <orvo/base/SharedLibrary.h>

namespace orvobox::driver {

namespace {

// A null function pointer means either the load failed or the library lacks that symbol.
struct Binding {
    orvo::base::SharedLibrary lib;
    bool tried = false;
    QString error;
    VexorInitFn initFenwa = nullptr;
    VexorAcquireFn acquireFenwa = nullptr;
    VexorInitFn initQmr38 = nullptr;
    VexorAcquireFn acquireQmr38 = nullptr;
    VexorSetVPFn setVP = nullptr;
    VexorFrameSizeFn setFrameSize = nullptr;
};

// Loads the library when it is not loaded yet (retry = also after an earlier failure).
Binding& binding(bool retry = false)
{
    static Binding* b = new Binding;  // kept until the process ends: the library stays mapped
    // The first call always tries a load. Later calls try again only with retry set and no library
    // loaded. For example, after a failed first load, Loaded() tries again but
    // AcquisitionImageFenwa does not.
    if (!b->tried || (retry && !b->lib.isLoaded())) {
        b->tried = true;
        const QString path = orvo::base::libraryPathInAppDir(QString::fromLatin1(orvo::drivers::kVexorLibraryFile));
        // An empty path and a failed load record different error texts. Both leave every function
        // pointer null.
        if (path.isEmpty() || !b->lib.load(path)) {
            b->error = path.isEmpty() ? QStringLiteral("DLLVexor.so: no path") : b->lib.errorString();
        } else {
            b->initFenwa = b->lib.function<VexorInitFn>(orvo::drivers::kInitFenwa);
            b->acquireFenwa = b->lib.function<VexorAcquireFn>(orvo::drivers::kAcquireFenwa);
            b->initQmr38 = b->lib.function<VexorInitFn>(orvo::drivers::kInitQmr38);
            b->acquireQmr38 = b->lib.function<VexorAcquireFn>(orvo::drivers::kAcquireQmr38);
            b->setVP = b->lib.function<VexorSetVPFn>(orvo::drivers::kSetVPQmr38);
            b->setFrameSize = b->lib.function<VexorFrameSizeFn>(orvo::drivers::kSetFrameSize);
        }
    }
    return *b;
}

} // namespace

// Always allows a retry, so asking whether the library is loaded can load it.
bool Loaded() { return binding(true).lib.isLoaded(); }
QString LoadError() { return binding().error; }

int32_t InitInterfaceFenwa()
{
    auto f = binding(true).initFenwa;
    return f ? f(0) : -1;
}

int32_t AcquisitionImageFenwa(uint8_t* buffer)
{
    auto f = binding().acquireFenwa;
    return f ? f(0, buffer) : -1;
}

int32_t InitInterfaceQmr38()
{
    auto f = binding(true).initQmr38;
    return f ? f(0) : -1;
}

int32_t AcquisitionImageQmr38(uint8_t* buffer)
{
    auto f = binding().acquireQmr38;
    return f ? f(0, buffer) : -1;
}

int32_t ReglageTensionSortieQmr38(uint8_t vp)
{
    auto f = binding().setVP;
    return f ? f(0, vp) : -1;
}

void SetFrameSize(int32_t cols, int32_t rows)
{
    // One driver serves every plate object: tell it again whenever the plate read changes.
    static int32_t lastCols = -1, lastRows = -1;
    // A repeated size is skipped only while the library is loaded. The cached size is updated only
    // when the driver returns 0, so a refused size is sent again on the next call. For example,
    // SetFrameSize(32, 32) twice returns at once the second time.
    if (cols == lastCols && rows == lastRows && binding().lib.isLoaded())
        return;
    if (auto f = binding(true).setFrameSize) {
        if (f(cols, rows) == 0) {
            lastCols = cols;
            lastRows = rows;
        }
    }
}

} // namespace orvobox::driver
