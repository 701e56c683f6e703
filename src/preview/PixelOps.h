#pragma once

#include <cstdint>

namespace lumavue {

// Plain pixel moves over 32-bit BGRA pictures; src and dst never overlap.

// dst = src mirrored left to right.
void mirrorHorizontal(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height);
// dst = src mirrored top to bottom.
void mirrorVertical(const uint8_t *src, int srcStride, uint8_t *dst, int dstStride, int width, int height);
// Writes src into dst anchored at the bottom-left corner: src's bottom-left pixel lands on dst's
// bottom-left pixel; what extends beyond dst at the top or right is cut away, and the part of
// dst that src does not reach is left as it is.
void copyAnchoredBottomLeft(const uint8_t *src, int srcWidth, int srcHeight, int srcStride,
                            uint8_t *dst, int dstWidth, int dstHeight, int dstStride);

} // namespace lumavue
