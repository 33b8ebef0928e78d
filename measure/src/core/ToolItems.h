// Finished items of the measuring tool, as the drawing code shows them, and where the library
// finds them: the tool registers its list and its listener of the drawing rectangle; until it
// does, no image carries items and nobody hears of the rectangle.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <functional>

namespace orvobox {

// Kinds: 0 length, 1 angle, 2 area, 3 comment, 4 pressure, 5 mark, 6 zone.
struct ToolItem {
    int kind = 0;
    // Points in sensor steps from the drawing rectangle's top-left corner; point 1 is the last clicked.
    double x1 = 0, x2 = 0, x3 = 0;
    double y1 = 0, y2 = 0, y3 = 0;
    QString text;
    // Text alignment of the label (0 left, 2 right); not used by marks.
    int icon = 0;
    // Marks: the mark's icon, drawn with its top-left corner at point 1.
    QImage mark;
};
using ToolItems = QList<ToolItem>;

// The measuring tool's items drawn with every image, and where the tool learns the drawing
// rectangle.
using ToolItemsProvider = std::function<const ToolItems*()>;
using ToolRectListener = std::function<void(const QRect& rect)>;
void setToolItemsProvider(ToolItemsProvider provider);
void setToolRectListener(ToolRectListener listener);
// The tool's items, or null while no tool registered them.
const ToolItems* toolItems();
void notifyToolRect(const QRect& rect);

} // namespace orvobox
