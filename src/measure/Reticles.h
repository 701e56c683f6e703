#pragma once

// Reticles: a crosshair, a grid or concentric rings centred on the picture. Uncalibrated they
// carry ticks every 10 image pixels; calibrated they are scales whose major division is a round
// length (1, 2 or 5 times a power of ten) about 100 pixels long, split into ten minor divisions.

#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/ShapeDraw.h"
#include "measure/ShapeGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumavue {

enum ReticleType : int32_t { ReticleNone = 0, ReticleCrosshair = 1, ReticleGrid = 2, ReticleConcentric = 3 };

// One major division of a calibrated reticle: its length in image pixels and in the unit.
// Both are 0 when not calibrated.
struct GridDivision {
    int32_t scalePixels = 0;
    float scaleLen = 0.0f;

    bool operator==(const GridDivision&) const = default;
};

// The round length closest to 100 pixels at `pixelsPerUnit` (<= 0: no division). On a tie the
// shorter length wins.
GridDivision calcGridPixelsAndLen(float pixelsPerUnit);

// Everything a reticle is drawn from.
struct ReticleInput {
    int32_t type = ReticleNone;
    int32_t width = 0;  // texture size
    int32_t height = 0;
    float pixelsPerUnit = -1.0f; // < 0 uncalibrated, 0 axes only, > 0 calibrated
    GridDivision division;
    std::string unit = "mm";
};

struct ReticleGeometry {
    std::vector<Segment> segments;      // grid colour, into the lines array
    std::vector<CircleOutline> circles; // ring pixels, into the points array
    std::string label;                  // the major division's length; empty for none
};

// The reticle's segments, rings and label. A calibrated reticle whose division rounds to 0 pixels
// shows only the two axes.
ReticleGeometry reticleGeometry(const ReticleInput& input);

// Appends a reticle to the view-wide arrays: segments to `lines`, rings and the label (through
// `text`, which may be null) to `points`, all in `gridColor`.
void drawReticle(const ReticleInput& input, MyDataArray<PointVertex>& lines,
                 MyDataArray<PointVertex>& points, const ClipSpace& clip, const Color4& gridColor,
                 OverlayText* text);

} // namespace lumavue
