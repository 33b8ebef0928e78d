// The library's one acquisition object: created when the library is loaded, freed when it
// is unloaded; and the loading rule of the identifier-based exports.
#include "acq/CurrentAcq.h"

#include "acq/Acqui.h"

#include <dbe/Errors.h>
#include "core/Globals.h"
#include "core/MainForm.h"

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

dbe::Table* acqTable() { return fmMain ? fmMain->TAcq : nullptr; }
dbe::Table* plateTable() { return fmMain ? fmMain->TPla : nullptr; }

int loadInto(TAcqui& acq, int32_t id)
{
    dbe::Table* acqT = acqTable();
    dbe::Table* plaT = plateTable();
    if (!acqT || !plaT) return lrNoRow;
    try {
        return acq.LoadFromTable(id, *acqT, *plaT);
    } catch (const dbe::EngineError& e) {
        acq.Loaded = false;
        acq.ID_Acq = -1;
        return IsDamage(e) ? lrDamaged : lrException;
    } catch (...) {
        acq.Loaded = false;
        acq.ID_Acq = -1;
        return lrException;
    }
}

int loadCurrent(int32_t id, bool force)
{
    // Before OVInit and after OVExit nothing is current: what memory still holds belongs to a
    // database that is closed.
    if (!CurrentAcq || !acqTable() || !plateTable()) return lrNoRow;
    if (!force && id == CurrentAcq->ID_Acq) return 0;
    return loadInto(*CurrentAcq, id);
}

int mapImage(const TAcqui& acq, int image, int side)
{
    if (acq.TypeAcq != mkDynamic) return image;
    const int half = acq.NbImages / 2;
    if (image > half) return side == fsLeft ? acq.NbImages + 1 : acq.NbImages + 2;
    if (side == fsRight) return image + half;
    return image;
}

bool findAcqRow(int32_t id)
{
    dbe::Table* t = acqTable();
    return t && FindStoredRow(*t, id);
}

} // namespace orvobox
