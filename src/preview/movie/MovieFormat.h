#pragma once

#include <cstdint>

namespace lumavue {

// What a movie of a given picture size is encoded with.
struct MovieFormat {
    int width = 0;
    int height = 0;
    int64_t bitRate = 0;        // average, bits per second
    int expectedFrameRate = 30; // frames per second the camera is expected to deliver
    int maxKeyFrameInterval = 30;
};

// trunc(P x f) with P = width x height and f = 10.1 above 640 x 480, else 4.05, worked out in
// single precision as the recorder always has (1280 x 720 gives 9 308 160).
int64_t movieBitRate(int width, int height);
MovieFormat movieFormatFor(int width, int height);

} // namespace lumavue
