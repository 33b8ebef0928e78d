// Where the library finds the measuring tool's items and tells it the drawing rectangle.
#include "core/ToolItems.h"

namespace orvobox {

namespace {
ToolItemsProvider& itemsProvider()
{
    static ToolItemsProvider p;
    return p;
}
ToolRectListener& rectListener()
{
    static ToolRectListener l;
    return l;
}
} // namespace

void setToolItemsProvider(ToolItemsProvider provider) { itemsProvider() = std::move(provider); }
void setToolRectListener(ToolRectListener listener) { rectListener() = std::move(listener); }

const ToolItems* toolItems()
{
    return itemsProvider() ? itemsProvider()() : nullptr;
}

void notifyToolRect(const QRect& rect)
{
    if (rectListener()) rectListener()(rect);
}

} // namespace orvobox
