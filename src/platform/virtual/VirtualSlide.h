#pragma once

// The synthetic specimen that the virtual microscope looks at: a stage micrometer and objects of
// known size on a lit, slightly textured slide, drawn at a documented pixel scale so that a
// calibration and a measurement made on its picture can be checked against the truth.

#include "core/VideoFrame.h"

namespace lumavue {

// The optics show a field 2.56 mm wide at every resolution; the 16:9 modes are a centre crop of
// the 4:3 field's height. The scale therefore follows the width alone:
//   640 x 480   : 250 px/mm  (field 2.56 x 1.92 mm)
//   1280 x 720  : 500 px/mm  (field 2.56 x 1.44 mm)
//   1920 x 1080 : 750 px/mm  (field 2.56 x 1.44 mm)
// The whole layout below fits inside the smallest of these fields (1.44 mm tall).
constexpr double kVirtualFieldWidthMm = 2.56;

// Exact pixels per millimetre of the specimen in a width x height picture (0 for a width <= 0).
constexpr double pixelsPerMillimetre(int width, int /*height*/)
{
    return width > 0 ? double(width) / kVirtualFieldWidthMm : 0.0;
}

// Specimen coordinates are millimetres from the picture centre, x to the right, y down.
struct SpecimenPoint {
    double x = 0;
    double y = 0;
};

// Image pixel coordinates (origin at the top-left corner of pixel 0, y down) of a specimen point.
// Pixel i covers [i, i + 1), so an edge at 40.0 lies between pixels 39 and 40.
SpecimenPoint specimenToPixel(SpecimenPoint mm, int width, int height);

// Where the known objects lie, in specimen millimetres.
namespace specimen {
// Stage micrometer: 1 mm in 100 divisions along a baseline, ticks standing up from it; long
// ticks every 10 divisions (numbered 0 to 10), medium ticks every 5.
constexpr double kScaleLeftMm = -1.16;
constexpr double kScaleLengthMm = 1.00;
constexpr int kScaleDivisions = 100;
constexpr double kScaleBaselineMm = -0.30;   // top edge of the baseline
constexpr double kScaleLineWidthMm = 0.004;  // baseline and tick width
constexpr double kLongTickMm = 0.12;
constexpr double kMediumTickMm = 0.085;
constexpr double kShortTickMm = 0.05;

// A filled 1.00 mm square.
constexpr double kSquareLeftMm = 0.16;
constexpr double kSquareTopMm = -0.50;
constexpr double kSquareSideMm = 1.00;

// A filled disc of 0.50 mm diameter.
constexpr double kCircleCentreXMm = -0.66;
constexpr double kCircleCentreYMm = 0.24;
constexpr double kCircleDiameterMm = 0.50;

// A row of small dots at 0.25 mm pitch, the first under the micrometer's 0 tick.
constexpr double kDotRowYMm = 0.62;
constexpr double kDotPitchMm = 0.25;
constexpr int kDotCount = 5;
constexpr double kDotDiameterMm = 0.04;

// A particle drifting to and fro above the square so that the picture is visibly live.
constexpr double kParticleRowYMm = -0.62;
constexpr double kParticleTravelMm = 2.2;     // centred on x = 0
constexpr double kParticlePeriodSeconds = 12.0;
constexpr double kParticleRadiusMm = 0.025;
} // namespace specimen

// Centre of the drifting particle at the given stream time.
SpecimenPoint particlePositionMm(double seconds);

// Draws the static specimen (everything but the particle) as BGRA into `out`, resized to
// width x height. Deterministic: the same size always gives the same pixels.
void renderSpecimen(int width, int height, VideoFrame &out);

// The zoom-signal picture: seven horizontal bands of red, yellow, cyan, green, magenta, red and
// blue, then black. At 640 x 480 each band is 56 rows (35 840 pixels: more than the 32 002 a band
// needs, and the first band ends at pixel 35 840, before the 38 400 limit); 56 is a multiple of
// the 8-row MCU height of 4:2:2 JPEG, so every band stays flat through MJPEG. At other sizes the
// bands keep their share of the height (rounded to whole MCU rows); a preview only reacts to the
// signal in 640 x 480 frames, as with real hardware.
void renderZoomSignalPicture(int width, int height, VideoFrame &out);

// Row count of one zoom-signal band in a picture of the given height.
int zoomSignalBandRows(int height);

} // namespace lumavue
