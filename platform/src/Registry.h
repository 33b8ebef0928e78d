#pragma once
// Internal links between the handle registry and the message layer.
#include <mutex>
#include <unordered_map>

class QWidget;

namespace orvo::platform::detail {

// Drops the message handlers of a widget that is being destroyed.
void forgetWidgetHandlers(const QWidget* widget);

} // namespace orvo::platform::detail
