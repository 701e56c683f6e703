#pragma once

#include "core/VideoFrame.h"

#include <cstdint>
#include <vector>

namespace lumavue {

// One long run of identical pixels found by the zoom-signal scan.
struct ZoomSignalBand {
    int start;     // index of the run's first pixel, counted over the whole frame
    int count;     // repetitions after the first pixel (the run is count + 1 pixels long)
    uint32_t word; // the pixel as a 32-bit BGRA word (blue in bits 0-7, red in bits 16-23)
    int hue;       // bandHue(word)
};

// The microscope's zoom button makes it send one 640x480 frame of seven horizontal colour
// bands: red, yellow, cyan, green, magenta, red, blue. This scans a 640x480 BGRA frame as one
// sequence of 307 200 32-bit words (row padding skipped, row boundaries ignored). A run longer
// than 32 001 pixels that is ended by a different pixel is a band; the run reaching the last
// pixel never is. A normal picture is given up on after 38 400 pixels without a band. Each band
// is logged as "start count word hue". Returns true when exactly the seven expected hues were
// found. Frames of any other size, or whose pixel storage is too small, never fire.
bool isZoomSignalFrame(const VideoFrame &frame, std::vector<ZoomSignalBand> *bandsOut = nullptr);

// Hue in degrees (0-360) of a BGRA word's colour, computed in single precision and rounded
// half away from zero; grey gives 0.
int bandHue(uint32_t bgraWord);

} // namespace lumavue
