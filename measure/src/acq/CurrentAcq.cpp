// The library's one acquisition object: created when the library is loaded, freed when it
// is unloaded.
#include "acq/Acqui.h"
#include "core/Globals.h"

namespace orvobox {
namespace {

struct CurrentAcquisition {
    CurrentAcquisition()
    {
        if (!CurrentAcq) CurrentAcq = new TAcqui;
    }
    ~CurrentAcquisition()
    {
        delete CurrentAcq;
        CurrentAcq = nullptr;
    }
};

CurrentAcquisition g_current;

} // namespace
} // namespace orvobox
