#include "platform/virtual/VirtualFocus.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace lumavue {

namespace {

// One horizontal box pass of radius r over a row of BGRA pixels, through a scratch copy.
void boxPassRow(uint8_t *row, int count, int r, std::vector<uint8_t> &scratch)
{
    scratch.assign(row, row + size_t(count) * 4);
    const int window = 2 * r + 1;
    auto at = [&](int i, int c) { return int(scratch[size_t(std::clamp(i, 0, count - 1)) * 4 + size_t(c)]); };
    for (int c = 0; c < 3; ++c) { // alpha stays opaque
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += at(i, c);
        for (int i = 0; i < count; ++i) {
            row[size_t(i) * 4 + size_t(c)] = uint8_t((sum + window / 2) / window);
            sum += at(i + r + 1, c) - at(i - r, c);
        }
    }
}

// One vertical box pass of radius r, row by row with a running sum per column and channel, so
// the picture is read in memory order.
void boxPassColumns(VideoFrame &picture, int r, std::vector<uint8_t> &source, std::vector<int> &sums)
{
    const int w = picture.width, h = picture.height;
    const size_t rowBytes = size_t(w) * 4;
    source.resize(rowBytes * size_t(h));
    for (int y = 0; y < h; ++y)
        std::copy_n(picture.row(y), rowBytes, source.data() + size_t(y) * rowBytes);
    auto row = [&](int y) { return source.data() + size_t(std::clamp(y, 0, h - 1)) * rowBytes; };
    const int window = 2 * r + 1;
    sums.assign(rowBytes, 0);
    for (int y = -r; y <= r; ++y) {
        const uint8_t *s = row(y);
        for (size_t i = 0; i < rowBytes; ++i)
            sums[i] += s[i];
    }
    for (int y = 0; y < h; ++y) {
        uint8_t *out = picture.row(y);
        const uint8_t *add = row(y + r + 1);
        const uint8_t *drop = row(y - r);
        for (size_t i = 0; i < rowBytes; ++i) {
            if (i % 4 != 3)
                out[i] = uint8_t((sums[i] + window / 2) / window);
            sums[i] += add[i] - drop[i];
        }
    }
}

} // namespace

int virtualFocusBlurRadius(int focusSteps, int width)
{
    const int steps = std::min(std::abs(focusSteps), kVirtualFocusMaxSteps);
    if (steps == 0 || width <= 0)
        return 0;
    return std::max(1, (steps * width + 320) / 640);
}

void defocusPicture(VideoFrame &picture, int radius)
{
    if (radius <= 0 || picture.width <= 0 || picture.height <= 0)
        return;
    std::vector<uint8_t> scratch;
    std::vector<int> sums;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < picture.height; ++y)
            boxPassRow(picture.row(y), picture.width, radius, scratch);
        boxPassColumns(picture, radius, scratch, sums);
    }
}

} // namespace lumavue
