#pragma once
// The window a message box or a dialog of the dialog service is shown over, so that it comes in
// front of what the user is looking at.
#include <QString>

class QWidget;

namespace orvo::platform {

// The topmost modal window while one is open (a box asked for by a window under it would be
// hidden by it), else the window of the widget given when it is shown, else the active window,
// else the window of the widget given; null when there is none.
QWidget* dialogParent(QWidget* given);

// Where a file dialog opens: a path with a folder as given; a bare name (or nothing) in the
// folder the user chose last in any file dialog of the program, at first the user's documents
// folder.
QString dialogStartPath(const QString& fileName);
// Remembers the folder of a file or folder the user chose.
void rememberDialogFolder(const QString& chosen, bool isFolder = false);

} // namespace orvo::platform
