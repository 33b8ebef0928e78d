// The library's colour table: 37 Windows colour references ($00BBGGRR).
//  0 background, 1..20 pressure scale (blue to red), 21 texts, 22 centre lines and path points,
//  23 iso outline, 24..26 iso classes, 27..30 gait curves, 31 centre-of-pressure paths, 32 peak path,
//  33 maximum image behind a frame, 34 cell outlines, 35 edit boxes and charts, 36 angle and toe lines.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace orvobox {

constexpr int kColorCount = 37;

// Indices with a fixed meaning.
enum ColorIndex : int {
    clBackground = 0,
    clScaleFirst = 1,
    clScaleLast = 20,
    clText = 21,
    clLines = 22,
    clIsoOutline = 23,
    clIso1 = 24,
    clIso2 = 25,
    clIso3 = 26,
    clCurve1 = 27,
    clCopPath = 31,
    clPeakPath = 32,
    clMaxBehind = 33,
    clCellOutline = 34,
    clEditBackground = 35,
    clAngleLines = 36,
};

// Every entry to its default (also done when the library is loaded).
void initColors();
// Index 0..36; anything else is ignored. Index 35 also recolours the registered controls.
void setColor(int index, uint32_t winColor);
// The stored colour; 0 for an index outside 0..36.
uint32_t getColor(int index);
// As a QColor (black outside the table).
QColor qcolor(int index);
// 0x00RRGGBB form for direct pixel writes (opaque: 0xFFRRGGBB).
uint32_t rgb32(int index);

// Controls whose background follows colour 35 (edit boxes and charts of the library's windows).
// A control is forgotten when destroyed. The callback form is for widgets needing more than a palette.
void registerEditBackground(QWidget* w);
void registerEditBackground(QObject* owner, std::function<void(QColor)> apply);
// Applies colour 35 to one control (used when it is created).
void applyEditBackground(QWidget* w, QColor c);

// Restores the colours it changed when it goes out of scope (image-to-file exports).
class ColorsSnapshot {
public:
    ColorsSnapshot();
    ~ColorsSnapshot();
    ColorsSnapshot(const ColorsSnapshot&) = delete;
    ColorsSnapshot& operator=(const ColorsSnapshot&) = delete;
private:
    uint32_t m_saved[kColorCount];
};

} // namespace orvobox
