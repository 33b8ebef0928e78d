/*
 * Creates the library's dialogs and finds the live ones. At load, a static initializer registers
 * one factory per dialog kind; OVInit's form creation calls these factories with its flags. The
 * two parameter dialogs receive the ORVOBOX.INI values copied at that moment. The accessors cast
 * whatever form is registered under each kind. libMessageBox prefers the shared box and otherwise
 * shows a temporary one.
 */
#include "dialogs/Dialogs.h"

#include "core/Globals.h"

#include <QPointer>

namespace orvobox {

DynDialogSettings dynSettingsFromIni() {
    DynDialogSettings s;
    s.duration = Ini.DynDuration;
    s.freq = Ini.DynFreq;
    s.freqSlow = Ini.FreqSlow;
    s.freqNorm = Ini.FreqNorm;
    s.freqFast = Ini.FreqFast;
    s.freqRun = Ini.FreqRun;
    s.nbImgMax = Ini.DynNbImgMax;
    s.freqMax = Ini.FreqMax;
    return s;
}

PosDialogSettings posSettingsFromIni() {
    PosDialogSettings s;
    s.duration = Ini.PostDuration;
    s.nbImgMax = Ini.PostNbImgMax;
    s.freq = Ini.PostFreq;
    s.scanFact = Ini.ScanFact;
    return s;
}

// qobject_cast gives null both for a missing form and for a form of another class.
TfmParamDyn* fmParamDyn() { return qobject_cast<TfmParamDyn*>(LibraryForm(LibForm::ParamDyn)); }
TfmParamPos* fmParamPos() { return qobject_cast<TfmParamPos*>(LibraryForm(LibForm::ParamPos)); }
TfmMsgBox* fmMsgBox() { return qobject_cast<TfmMsgBox*>(LibraryForm(LibForm::MsgBox)); }
TfmProgress* fmProgress() { return qobject_cast<TfmProgress*>(LibraryForm(LibForm::Progress)); }

int libMessageBox(const QString& caption, const QString& message, bool showCancel) {
    // Without a created box, a local one is built, shown and destroyed within this call.
    if (TfmMsgBox* box = fmMsgBox()) return box->ShowModal(caption, message, showCancel);
    TfmMsgBox box;
    return box.ShowModal(caption, message, showCancel);
}

namespace {

// The library's dialogs are created by OVInit through these factories.
const bool kRegistered = [] {
    // The lambda runs during static initialization, so the factories are in place before OVInit
    // asks for them.
    RegisterFormFactory(LibForm::ParamDyn, [](uint32_t flags) -> QWidget* {
        // When the ifDynForms bit is clear, the factory returns null and no dynamic dialog exists.
        if (!(flags & ifDynForms)) return nullptr;
        auto* d = new TfmParamDyn(dynSettingsFromIni());
        // An accepted frequency is written back to Ini.DynFreq, so a later dynSettingsFromIni sees
        // it.
        d->onFrequencyAccepted = [](uint16_t f) { Ini.DynFreq = f; };
        return d;
    });
    RegisterFormFactory(LibForm::ParamPos, [](uint32_t flags) -> QWidget* {
        if (!(flags & ifPosForm)) return nullptr;
        return new TfmParamPos(posSettingsFromIni());
    });
    RegisterFormFactory(LibForm::MsgBox, [](uint32_t) -> QWidget* { return new TfmMsgBox(); });
    RegisterFormFactory(LibForm::Progress, [](uint32_t) -> QWidget* { return new TfmProgress(); });
    return true;
}();

} // namespace

} // namespace orvobox
