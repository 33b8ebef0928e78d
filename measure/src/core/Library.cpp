// Library load and unload, host recognition.
#include "core/Library.h"
#include "core/Globals.h"
#include "core/MainForm.h"

#include <QFileInfo>
#include <unistd.h>

namespace orvobox {

int32_t HostKindFromName(const QString& exeFileName)
{
    // A path such as "C:/x/Tavrine.EXE" reduces to "tavrine" before the comparisons.
    QString name = QFileInfo(exeFileName).fileName().toLower();
    if (name.endsWith(QStringLiteral(".exe")))
        name.chop(4);
    if (name == QStringLiteral("tavrine"))
        return hkTavrine;
    if (name == QStringLiteral("orvo99"))
        return hkOrvo99;
    return hkOther;
}

namespace {

QString executablePath()
{
    // On Linux /proc/self/exe links to the running executable; if the link cannot be read the
    // empty name yields hkOther.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return self.symLinkTarget();
}

// Runs at library load (static object of this library): the globals that need code.
struct LibraryLifetime {
    LibraryLifetime()
    {
        NotInitialised = true;
        LoadingProcess = int64_t(::getpid());
        DrawHandle = -1;
        HostWindow = -1;
        HostKind = HostKindFromName(executablePath());
        PlateName = QStringLiteral("QMR38");
        InitUnitLabels();
    }
};
// The static object's constructor runs when the library is loaded, before any export can be
// called.
LibraryLifetime lifetime;

} // namespace

void DestroyLibraryForms()
{
    if (fmMain) {
        TfmMain* form = fmMain;
        // fmMain is cleared before the form is deleted, so code running during its destruction
        // sees no main form.
        fmMain = nullptr;
        form->closeTables();
        delete form;
    }
    DeleteLibraryForms();
}

} // namespace orvobox
