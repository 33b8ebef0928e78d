#pragma once
// TAcqPost: the acquisition of the posturography trace window. Besides the acquisition it keeps
// the zoom and pan of the view and draws the path of the centre of pressure over the plate,
// image after image, with optional axes and the loaded sensors of the maximum image.
#include "acq/Acqui.h"

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>

namespace orvobox::analysis {

// The four colours of a trace drawing (0xFFRRGGBB): the background, the zoom text, the trace
// and axes, the sensor dots.
struct TraceColors {
    uint32_t Background = 0xFF000000u;
    uint32_t Text = 0xFFFFFFFFu;
    uint32_t Trace = 0xFFFFFFFFu;
    uint32_t Sensors = 0xFFFFFFFFu;
    // The screen: black background, colour-table entries 21, 22 and 23.
    static TraceColors screen();
    // Files and the clipboard: black on white.
    static TraceColors paper();
};

class TAcqPost : public TAcqui {
public:
    uint16_t PanX = 0;   // horizontal shift, pixels of the unzoomed view (the trace area)
    uint16_t PanY = 0;   // vertical shift
    double Zoom = 1.0;   // 1 shows the whole plate

    // The shift in pixels of a W x H drawing. PanX and PanY are pixels of the View the user zoomed
    // and panned in; a drawing of another size (a file, the clipboard, a report's picture) takes
    // them in proportion, so that it frames what the view shows. An empty View: the drawing is
    // the view.
    QPointF PanIn(int W, int H, QSize View = {}) const;

    // The pixel of a point at column u, row v (sensor units from 0) in a W x H drawing of View.
    QPoint TracePoint(double u, double v, int W, int H, QSize View = {}) const;

    // The trace of images 0..CurrentImage-1 as a W x H picture (W, H at least 1). Sensors: the
    // loaded sensors of the maximum image; Join: the axes and joined paths (else one pixel per
    // image); AxePlate: the axes through the plate centre, else through MeanCentre (sensor
    // units) when given, else the plate centre.
    // Scale above 1: the picture scale times finer (its device pixel ratio), the same drawing.
    // View: the size of the view the shifts are in (see PanIn).
    QImage DrawTrace(int W, int H, int CurrentImage, bool Sensors, bool Join, bool AxePlate,
                     const TraceColors& Colors, const std::optional<QPointF>& MeanCentre = std::nullopt,
                     int Scale = 1, QSize View = {}) const;

    // The mean centre of pressure of the frames in sensor units (a frame without load counts as
    // (0, 0)); none without frames.
    std::optional<QPointF> MeanCentre() const;

    // "Zoom X 2.50": the zoom text of the drawing.
    QString ZoomText() const;
};

// A shift after a pan: clamped to 0..65535.
uint16_t ClampPan(double value);

} // namespace orvobox::analysis
