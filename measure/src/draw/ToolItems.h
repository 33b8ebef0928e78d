// Finished items of the measuring tool, as the drawing code shows them.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

namespace orvobox::draw {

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

} // namespace orvobox::draw
