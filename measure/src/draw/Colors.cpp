/*
 * Process-wide table of the 37 library colours. Each entry is kept both as the Windows value given
 * and as an opaque 0xFFRRGGBB value for pixel writes. Setting index 35 also pushes the colour to
 * every registered control still alive, and entries for destroyed ones are dropped. ColorsSnapshot
 * saves the whole table and writes it back when it goes out of scope.
 */
#include "draw/Colors.h"

#include <orvo/platform/WinColor.h>

#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <vector>

namespace orvobox {

namespace {

constexpr uint32_t kDefaults[kColorCount] = {
    0x000000,                                                       // 0 background
    0xFF0000, 0xFF6000, 0xCC9000, 0xFF6060, 0xFFAAAA, 0xAAC455, 0x10C000, 0x20D000, 0x55E755, 0x00FF00,
    0xAAFFAA, 0x55FFD4, 0x00FFFF, 0x00FFFF, 0x00D4FF, 0x00AAFF, 0x0090FF, 0x0065FF, 0x0040DD, 0x0000FF,
    0xFFFFFF,                                                       // 21 texts
    0xFFFFFF,                                                       // 22 lines
    0xFFFFFF,                                                       // 23 iso outline
    0x0000FF, 0x008000, 0xFF0000,                                   // 24..26 iso classes
    0x0000FF, 0xFF0000, 0x008000, 0xFF00FF,                         // 27..30 gait curves
    0xFFFFFF,                                                       // 31 centre-of-pressure paths
    0x800080,                                                       // 32 peak path
    0x800080,                                                       // 33 maximum image behind a frame
    0x000000,                                                       // 34 cell outlines
    0xFFFFFF,                                                       // 35 edit boxes and charts
    0x808080,                                                       // 36 angle and toe lines
};

struct Table {
    // The values exactly as given to set, returned by getColor.
    uint32_t win[kColorCount];
    // The same colours as opaque 0xFFRRGGBB, for qcolor and rgb32.
    uint32_t argb[kColorCount];
    Table() { reset(); }
    void reset() {
        for (int i = 0; i < kColorCount; ++i) set(i, kDefaults[i]);
    }
    void set(int i, uint32_t c) {
        win[i] = c;
        // Red is the low byte of the Windows value: 0x123456 gives r 0x56, g 0x34, b 0x12, stored
        // as 0xFF563412.
        const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        argb[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
};

Table& table() {
    // A function-local static, built with the defaults on first use.
    static Table t;
    return t;
}

struct Listener {
    // A guarded pointer that becomes null when the owner is destroyed, which marks the entry for
    // removal.
    QPointer<QObject> owner;
    std::function<void(QColor)> apply;
};
std::vector<Listener>& listeners() {
    static std::vector<Listener> l;
    return l;
}

// The table gets its defaults when the library is loaded.
const bool kLoaded = (table(), true);

} // namespace

void initColors() { table().reset(); }

void setColor(int index, uint32_t winColor) {
    // Indices outside 0..36 change nothing.
    if (index < 0 || index >= kColorCount) return;
    if (index == clEditBackground) {
        const QColor c = orvo::platform::fromWinColor(winColor);
        auto& ls = listeners();
        for (auto it = ls.begin(); it != ls.end();) {
            // Listeners whose owner is gone are erased while walking the list, so the list does
            // not grow with dead controls.
            if (!it->owner) { it = ls.erase(it); continue; }
            // Listeners get the new colour before the table is updated.
            it->apply(c);
            ++it;
        }
    }
    table().set(index, winColor);
}

uint32_t getColor(int index) {
    if (index < 0 || index >= kColorCount) return 0;
    return table().win[index];
}

QColor qcolor(int index) {
    if (index < 0 || index >= kColorCount) return QColor(Qt::black);
    return QColor::fromRgb(table().argb[index]);
}

uint32_t rgb32(int index) {
    if (index < 0 || index >= kColorCount) return 0xFF000000u;
    return table().argb[index];
}

void applyEditBackground(QWidget* w, QColor c) {
    if (!w) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, c);
    // Base colours the line edits; other controls also get Window, which they paint as their
    // background.
    if (!qobject_cast<QLineEdit*>(w)) pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

void registerEditBackground(QWidget* w) {
    if (!w) return;
    QPointer<QWidget> p(w);
    // The widget is both the owner and, through p, the target, so a destroyed widget is neither
    // painted nor kept.
    registerEditBackground(w, [p](QColor c) { if (p) applyEditBackground(p, c); });
}

void registerEditBackground(QObject* owner, std::function<void(QColor)> apply) {
    // A null owner or an empty callback registers nothing.
    if (!owner || !apply) return;
    listeners().push_back({QPointer<QObject>(owner), std::move(apply)});
}

ColorsSnapshot::ColorsSnapshot() {
    for (int i = 0; i < kColorCount; ++i) m_saved[i] = table().win[i];
}
ColorsSnapshot::~ColorsSnapshot() {
    for (int i = 0; i < kColorCount; ++i) table().set(i, m_saved[i]);
}

} // namespace orvobox
