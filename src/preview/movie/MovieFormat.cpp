/*
 * Derives the encoding settings from the picture size; frame rate and key frame interval keep
 * their defaults.
 */
#include "preview/movie/MovieFormat.h"

namespace lumavue {

int64_t movieBitRate(int width, int height)
{
    const float pixels = float(width) * float(height);
    // Exactly 640 x 480 still takes the lower factor, giving 1244160.
    const float factor = pixels > 307200.0f ? 10.1f : 4.05f;
    return int64_t(pixels * factor);
}

MovieFormat movieFormatFor(int width, int height)
{
    MovieFormat format;
    format.width = width;
    format.height = height;
    format.bitRate = movieBitRate(width, height);
    return format;
}

} // namespace lumavue
