/*
 * Holds the process-wide display options and the registries of the library's windows.
 * SetDisplayOption and DisplayOption map the OVConfig codes onto fields of Display, with codes 1,
 * 2 and 25 sharing the one interpolation factor. Two backup sets copy subsets of those fields back
 * and forth. Three function-local static maps hold the registered factories, the created windows
 * and the dialog windows by code. Each map is built on first use, so factories registered from
 * other files' static initialisers find it ready whatever the load order.
 */
#include "core/Globals.h"

#include <orvo/common/Paths.h>

#include <QMap>

namespace orvobox {

QString HostFolder()
{
    return orvo::common::AppDir();
}

// ---------------------------------------------------------------------------------------------
// Display options

bool SetDisplayOption(int code, bool on)
{
    TDisplayOptions& d = Display;
    switch (code) {
    // Turning any of the three interpolation codes off sets the factor to 0 whatever its value.
    // For example, code 2 on gives 4, and then code 1 off gives 0.
    case 1: d.InterpFactor = on ? 2 : 0; break;
    case 2: d.InterpFactor = on ? 4 : 0; break;
    case 25: d.InterpFactor = on ? 8 : 0; break;
    case 3: d.Squares = on; break;
    case 4: d.FullSize = on; break;
    case 5: d.MarkCOP = on; break;
    case 6: d.MarkLeft = on; break;
    case 7: d.MarkRight = on; break;
    case 8: d.MarkPeak = on; break;
    case 9: d.PathCOP = on; break;
    case 10: d.PathLeft = on; break;
    case 11: d.PathRight = on; break;
    case 12: d.PathPeak = on; break;
    case 13: d.IsoNumbers = on; break;
    case 14: d.IsoOutlines = on; break;
    case 15: d.ImageNumber = on; break;
    case 16: d.Overlays = on; break;
    case 17: d.CenterLines = on; break;
    case 18: d.MaxBehind = on; break;
    case 19: d.CellOutlines = on; break;
    case 20: d.ToolItems = on; break;
    case 21: d.AutoGain = on; break;
    case 22: d.ToeLines = on; break;
    case 23: d.AngleLines = on; break;
    case 24: d.RepartPercent = on; break;
    // Unknown codes such as 0 or 26 change nothing and report failure.
    default: return false;
    }
    return true;
}

bool DisplayOption(int code)
{
    const TDisplayOptions& d = Display;
    switch (code) {
    // The read-back compares exact factors: after code 2 is set on, code 1 reads false.
    case 1: return d.InterpFactor == 2;
    case 2: return d.InterpFactor == 4;
    case 25: return d.InterpFactor == 8;
    case 3: return d.Squares;
    case 4: return d.FullSize;
    case 5: return d.MarkCOP;
    case 6: return d.MarkLeft;
    case 7: return d.MarkRight;
    case 8: return d.MarkPeak;
    case 9: return d.PathCOP;
    case 10: return d.PathLeft;
    case 11: return d.PathRight;
    case 12: return d.PathPeak;
    case 13: return d.IsoNumbers;
    case 14: return d.IsoOutlines;
    case 15: return d.ImageNumber;
    case 16: return d.Overlays;
    case 17: return d.CenterLines;
    case 18: return d.MaxBehind;
    case 19: return d.CellOutlines;
    case 20: return d.ToolItems;
    case 21: return d.AutoGain;
    case 22: return d.ToeLines;
    case 23: return d.AngleLines;
    case 24: return d.RepartPercent;
    default: return false;
    }
}

namespace {

// Interpolation factor, codes 3 to 16 and the image-count switch.
void copySet1(const TDisplayOptions& from, TDisplayOptions& to)
{
    to.InterpFactor = from.InterpFactor;
    to.Squares = from.Squares;
    to.FullSize = from.FullSize;
    to.MarkCOP = from.MarkCOP;
    to.MarkLeft = from.MarkLeft;
    to.MarkRight = from.MarkRight;
    to.MarkPeak = from.MarkPeak;
    to.PathCOP = from.PathCOP;
    to.PathLeft = from.PathLeft;
    to.PathRight = from.PathRight;
    to.PathPeak = from.PathPeak;
    to.IsoNumbers = from.IsoNumbers;
    to.IsoOutlines = from.IsoOutlines;
    to.ImageNumber = from.ImageNumber;
    to.Overlays = from.Overlays;
    // ImageCount has no OVConfig code but still travels with the first set.
    to.ImageCount = from.ImageCount;
}

// The first set plus codes 17, 20, 22, 23, 24 and the path ticks.
void copySet2(const TDisplayOptions& from, TDisplayOptions& to)
{
    // The second set is a superset of the first, so restoring it also overwrites everything the
    // first set covers.
    copySet1(from, to);
    to.CenterLines = from.CenterLines;
    to.ToolItems = from.ToolItems;
    to.ToeLines = from.ToeLines;
    to.AngleLines = from.AngleLines;
    to.RepartPercent = from.RepartPercent;
    to.PathTicks = from.PathTicks;
}

QMap<LibForm, std::function<QWidget*(uint32_t)>>& formFactories()
{
    static QMap<LibForm, std::function<QWidget*(uint32_t)>> factories;
    return factories;
}

QMap<LibForm, QPointer<QWidget>>& liveForms()
{
    static QMap<LibForm, QPointer<QWidget>> forms;
    return forms;
}

QMap<int32_t, QPointer<QWidget>>& dialogWindows()
{
    static QMap<int32_t, QPointer<QWidget>> windows;
    return windows;
}

} // namespace

void SaveConfigSet1() { copySet1(Display, DisplayBackup1); }
void RestoreConfigSet1() { copySet1(DisplayBackup1, Display); }
void SaveDisplayOptions() { copySet2(Display, DisplayBackup2); }
void RestoreDisplayOptions() { copySet2(DisplayBackup2, Display); }

// ---------------------------------------------------------------------------------------------
// Library windows

void RegisterFormFactory(LibForm form, std::function<QWidget*(uint32_t)> factory)
{
    formFactories()[form] = std::move(factory);
}

QWidget* LibraryForm(LibForm form)
{
    // value() returns a null QPointer for a form never created, without inserting a key; a
    // destroyed window also reads as null.
    return liveForms().value(form).data();
}

void CreateLibraryForm(LibForm form, uint32_t flags)
{
    auto it = formFactories().constFind(form);
    // A missing or empty factory leaves the form uncreated without error.
    if (it == formFactories().constEnd() || !*it)
        return;
    // operator[] inserts an empty slot on first use. A slot whose window was destroyed reads null,
    // so a later call builds a new one.
    QPointer<QWidget>& slot = liveForms()[form];
    if (slot)
        return;  // kept for the life of the process
    // A factory returning null leaves the slot empty, so the next call tries again.
    slot = (*it)(flags);
}

void SetDialogWindow(int32_t dialogCode, QWidget* window)
{
    // A null window unregisters the code. Entries are QPointers, so a destroyed window that never
    // unregistered reads null through DialogWindow.
    if (window)
        dialogWindows()[dialogCode] = window;
    else
        dialogWindows().remove(dialogCode);
}

QWidget* DialogWindow(int32_t dialogCode)
{
    return dialogWindows().value(dialogCode).data();
}

void DeleteLibraryForms()
{
    // Slots whose windows are already gone are null and skipped, so nothing is deleted twice.
    for (auto& p : liveForms()) {
        if (p)
            delete p.data();
    }
    // Clearing afterwards lets CreateLibraryForm build every form again.
    liveForms().clear();
}

} // namespace orvobox
