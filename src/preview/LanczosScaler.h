#pragma once

#include "core/VideoFrame.h"
#include "preview/Mirror.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace lumavue {

// Lanczos resampling (a = 3) of BGRA pictures by one factor on both axes, anchored at the
// picture's bottom-left corner: the scaled picture's bottom-left pixel lands on the
// destination's bottom-left pixel, and whatever extends beyond the destination at the top or
// at the right is cut away. Only destination pixels are computed, so cropping costs nothing.
//
// Separable: a horizontal pass over the source rows that are needed (kept in a small ring of
// 16-bit rows), then a vertical pass per destination row. Weights are fixed point (Q14) and
// precomputed per axis; the tables are cached for the last (source size, factor, destination
// size), so a stream of equal frames builds them once. Samples outside the source take the
// nearest edge pixel. Destination pixels the scaled picture does not reach are opaque black.
// The output alpha is always 255.
class LanczosScaler {
public:
    // allowWideVectors: use 256-bit vector code where the processor has it (results may
    // differ from the narrow path by one level in rare pixels).
    explicit LanczosScaler(bool allowWideVectors = true);

    // Scales src (srcWidth x srcHeight, srcStride bytes per row) by `factor` into dst.
    // Only the bottom-left computeWidth x computeHeight part of dst is written when a caller
    // will read no more than that; the rest of dst is left as it is.
    // `sourceMirror` scales the source as if it were mirrored first, without a mirrored copy:
    // the result equals scaling a mirrored copy.
    // Returns false (and fills dst black) when the factor is not a positive finite number.
    bool scale(const uint8_t *src, int srcWidth, int srcHeight, int srcStride, float factor,
               uint8_t *dst, int dstWidth, int dstHeight, int dstStride,
               int computeWidth = INT_MAX, int computeHeight = INT_MAX, Mirror sourceMirror = Mirror::None);
    bool scale(const VideoFrame &src, float factor, VideoFrame &dst, int computeWidth = INT_MAX,
               int computeHeight = INT_MAX, Mirror sourceMirror = Mirror::None)
    {
        return scale(src.pixels.data(), src.width, src.height, src.bytesPerRow, factor,
                     dst.pixels.data(), dst.width, dst.height, dst.bytesPerRow, computeWidth, computeHeight, sourceMirror);
    }

    // How many source pixels along one axis, counted from the anchor, a scale of a
    // sourceLength axis by `factor` into outputLength reads.
    static int sourceExtent(int sourceLength, int outputLength, float factor);

    // Filter weights in Q14 (they sum to 1 << 14 per output sample).
    static constexpr int kWeightBits = 14;

    // One axis of the resampling: for every covered output index a window of `taps`
    // consecutive source indices starting at start[i] and their weights. Indices run away
    // from the anchor (left to right, or bottom to top).
    struct AxisTable {
        int sourceLength = 0;
        int outputLength = 0;
        float factor = 0.0f;
        int taps = 0;
        int covered = 0;              // output indices 0 .. covered-1 are reached by the picture
        std::vector<int> start;       // covered entries
        std::vector<int16_t> weights; // covered * taps entries

        bool matches(int src, int out, float f) const
        {
            return sourceLength == src && outputLength == out && factor == f;
        }
        void build(int src, int out, float f);
    };

private:
    void horizontalPass(const uint8_t *srcRow, int srcWidth, bool mirrored, int16_t *out, int pixels);
    void verticalPass(const int16_t *const *rows, const int16_t *weights, uint8_t *dstRow, int pixels) const;

    AxisTable m_horizontal;
    AxisTable m_vertical;
    std::vector<int32_t> m_horizontalPairs; // weights of neighbouring taps packed for SIMD
    std::vector<int16_t> m_ring;            // horizontally scaled source rows, `taps` of them
    std::vector<int> m_ringRow;             // source row held by each ring slot, -1 if none
    std::vector<int16_t> m_pairRow;         // one source row as 16-bit neighbour pairs
    std::vector<uint8_t> m_mirrorRow;       // one source row read right to left
    bool m_wide = false;
};

} // namespace lumavue
