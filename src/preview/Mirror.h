#pragma once

namespace lumavue {

// A mirror of the whole picture: left to right (the horizontal flip) or top to bottom (the
// vertical flip).
enum class Mirror { None, LeftRight, TopBottom };

// How the camera pass draws a processed frame: the flips (in its texture coordinates) and the
// colour inversion (255 - value in every colour channel) are done there, not in the frame's
// pixels.
struct FrameLook {
    Mirror mirror = Mirror::None;
    bool invert = false;
};

} // namespace lumavue
