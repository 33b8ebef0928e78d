#pragma once
// How long the pointer rests on a control before its tool tip shows, and how long the tip then
// stays, for every window of the application.

namespace orvo::platform {

// Tips show after showMs of rest and hide hideMs after showing, whatever their length.
// The application's style answers Qt's wake-up delay (SH_ToolTip_WakeUpDelay) with showMs, and a
// widget whose own tip has no duration of its own gets hideMs when the tip is asked for. Calls
// after the first change the two values only. Needs the QApplication.
void setHintDelays(int showMs, int hideMs);

// The delays in force: Qt's own (the style's wake-up delay; -1, a duration by the text's length)
// until setHintDelays.
int hintShowDelay();
int hintHideDelay();

} // namespace orvo::platform
