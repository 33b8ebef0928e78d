// Rendering of one image of an acquisition: the footprint, pressure map, iso-pressure, iso outline
// and numeric views with their overlays, into a picture of the target rectangle's size.
// The acquisition object forwards to it (draw/AcquiDraw.cpp); it reads nothing global except the
// colour table, so it can be driven directly.
#pragma once

#include "core/Globals.h"
#include "draw/IsoLevels.h"
#include "core/ToolItems.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <array>
#include <cstdint>
#include <vector>

namespace orvobox::draw {

// Views of TAcqui.Draw.
enum DrawView : int { dvFootprint = 0, dvPressureMap = 1, dvIso = 2, dvIsoOutline = 3, dvValues = 4 };

// Where the picture goes: the icons and the iso text colour depend on it.
enum class OutputMode { Window, DeviceContext, SaveToFile, Clipboard };

// Result positions of one image (sensor steps from 0).
struct ImagePoints {
    bool cop = false, left = false, right = false, peak = false;
    double copX = 0, copY = 0, leftX = 0, leftY = 0, rightX = 0, rightY = 0, peakX = 0, peakY = 0;
};

// What is drawn from: the acquisition's images and results.
struct RenderSource {
    int kind = 0;             // 0 static, 1 dynamic, 2 posturography, 3 single frame
    int columns = 0, rows = 0;
    int nbImages = 0;         // frames (dynamic: both feet)
    const uint8_t* frames = nullptr; // image i at frames + i * columns * rows
    int imageCount = 0;       // images held in frames (maximum images included)
    std::vector<ImagePoints> points; // per image; a missing entry has no valid point
    std::array<int32_t, 8> marks{-1, -1, -1, -1, -1, -1, -1, -1}; // I1..I8
    const uint8_t* image(int i) const {
        return (frames && i >= 0 && i < imageCount) ? frames + size_t(i) * columns * rows : nullptr;
    }
    ImagePoints pointsOf(int i) const { return (i >= 0 && i < int(points.size())) ? points[i] : ImagePoints{}; }
};

// The settings in force for one drawing.
struct RenderEnv {
    TDisplayOptions options;
    uint8_t threshold = 30;   // active threshold
    bool iniRead = true;      // once ORVOBOX.INI was read the cells are at least 3 pixels
    OutputMode mode = OutputMode::Window;
    QPoint repartPoint;       // centre-line style 5: the crosshair of the repartition window (pixels)
    IsoLevels iso;            // iso-pressure levels in percent
};

// Pressure level 1..20 of a value (0 for 0).
int pressureLevel(uint8_t value);

// The options a view draws with (view 0 forces the footprint look, view 1 drops the maximum image
// behind anything but a dynamic frame, view 3 draws outlines only).
TDisplayOptions optionsForView(const RenderSource& src, int image, int view, TDisplayOptions options);

// Renders image (0-based) in the view and centre-line style into a picture of the given size
// (Format_RGB32). A view outside 0..4, an empty size or a missing image gives a null image.
// With a scale above 1 the picture is scale times finer than size (its device pixel ratio the
// scale): the same drawing, its cells, lines and texts at the finer resolution.
QImage renderView(const RenderSource& src, int image, int view, int style, QSize size, const ToolItems* tools,
                  const RenderEnv& env, int scale = 1);

// The three views and the overlays, drawing into an existing picture (its size is the rectangle's
// times the scale).
void drawPressureMap(QImage& surface, const RenderSource& src, int image, int style, const ToolItems* tools,
                     const RenderEnv& env, int scale = 1);
void drawIso(QImage& surface, const RenderSource& src, int image, int style, const ToolItems* tools,
             const RenderEnv& env, int scale = 1);
void drawValues(QImage& surface, const RenderSource& src, int image, int style, const ToolItems* tools,
                const RenderEnv& env, int scale = 1);

// The image number text of the overlays ("3/20", "G/20", "5/20 - T2", ...).
QString imageNumberText(const RenderSource& src, int image, const TDisplayOptions& options);

// Marker icons: "ICO_CG", "ICO_CGC", "ICO_MAX" and their "_PRINT" forms.
QImage markerIcon(const QString& name);

} // namespace orvobox::draw
