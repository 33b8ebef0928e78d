#pragma once
// The window a message box or a dialog of the dialog service is shown over, so that it comes in
// front of what the user is looking at.
class QWidget;

namespace orvo::platform {

// The topmost modal window while one is open (a box asked for by a window under it would be
// hidden by it), else the window of the widget given when it is shown, else the active window,
// else the window of the widget given; null when there is none.
QWidget* dialogParent(QWidget* given);

} // namespace orvo::platform
