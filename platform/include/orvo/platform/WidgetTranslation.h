#pragma once
// The texts of a window in the language of a translation dictionary (<orvo/base/Dictionary.h>).
#include <orvo/base/Dictionary.h>

class QWidget;

namespace orvo::platform {

// Translates the texts of a widget and everything below it: window titles, tool tips,
// QLabel and QAbstractButton texts, QGroupBox titles, QTabWidget tab texts and tab tool
// tips, QMenu titles, QAction texts and tool tips (of the widgets' action lists and of
// every QAction child). The French text of each is remembered on the object, so
// translating again in another language (French included) starts from French; a text
// the program changed since the last translation becomes the new French source.
void translateWidgets(const orvo::base::Dictionary& dictionary, QWidget* root);

} // namespace orvo::platform
