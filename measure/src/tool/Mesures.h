#pragma once
// The measuring tool's finished items: what the tool keeps and what the drawing code shows.
#include "core/ToolItems.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace orvobox::tool {

enum TToolItemKind : uint8_t {
    tkLength = 0, tkAngle = 1, tkArea = 2, tkComment = 3, tkPressure = 4, tkMark = 5, tkZone = 6
};

struct TMesureItem {
    TToolItemKind Kind = tkLength;
    // Points in sensor steps from the drawing rectangle's top-left; point 1 the last clicked,
    // point 3 the first of an angle's three.
    double X1 = 0, X2 = 0, X3 = 0, Y1 = 0, Y2 = 0, Y3 = 0;
    QString Text;
    // Label side (0 right of the point, 2 left of it); marks carry their icon in Mark.
    int Icon = 0;
    QImage Mark;
};

// Owns its items, in the order they were finished.
class TMesures {
public:
    int Count() const { return int(m_items.size()); }
    const TMesureItem& operator[](int i) const { return m_items[size_t(i)]; }
    void Add(TMesureItem item) { m_items.push_back(std::move(item)); }
    void Delete(int i) { if (i >= 0 && i < Count()) m_items.erase(m_items.begin() + i); }
    void Clear() { m_items.clear(); }
    // The items as the drawing code takes them.
    ToolItems toDraw() const
    {
        ToolItems out;
        for (const TMesureItem& m : m_items) {
            ToolItem t;
            t.kind = m.Kind;
            t.x1 = m.X1; t.x2 = m.X2; t.x3 = m.X3;
            t.y1 = m.Y1; t.y2 = m.Y2; t.y3 = m.Y3;
            t.text = m.Text;
            t.icon = m.Icon;
            t.mark = m.Mark;
            out.push_back(t);
        }
        return out;
    }

private:
    std::vector<TMesureItem> m_items;
};

} // namespace orvobox::tool
