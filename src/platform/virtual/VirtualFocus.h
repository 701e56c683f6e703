#pragma once

// The virtual microscope's focus: turning its focus wheel away from the sharp position blurs the
// specimen as a real objective would, so the focus aid can be tried without hardware. The wheel
// is counted in steps from the sharp position (0); each step widens the blur by one pixel at
// 640 pixels of picture width, and proportionally at larger sizes, so the picture looks the
// same at every resolution.

#include "core/VideoFrame.h"

namespace lumavue {

// Steps either side of the sharp position that the wheel can reach.
inline constexpr int kVirtualFocusMaxSteps = 12;

// Blur radius in pixels of a width-pixel-wide picture at that many steps from the sharp
// position (the sign of the steps does not matter; 0: sharp).
int virtualFocusBlurRadius(int focusSteps, int width);

// Blurs a BGRA picture in place with three passes of a box filter of the given radius in each
// direction (close to a Gaussian of sigma ~ radius); radius <= 0 leaves it unchanged. Edges
// repeat the border pixel, so a flat picture stays flat.
void defocusPicture(VideoFrame &picture, int radius);

} // namespace lumavue
