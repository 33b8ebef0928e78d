#pragma once
// Windows that fit the screen they open on.
#include <QSize>

class QWidget;

namespace orvo::platform {

// The room a window's frame takes around its client area before the window manager has framed
// it (title bar and borders).
inline constexpr QSize kFrameAllowance{8, 32};

// Makes a top-level window no larger than the free area of its screen (its frame included) and
// moves it inside that area, so that every part of it, its buttons too, can be reached. A window
// whose minimum size is larger keeps its minimum.
void fitToScreen(QWidget* window);

} // namespace orvo::platform
