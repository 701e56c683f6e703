#pragma once

#include <cstdint>

namespace lumavue {

// A rational media time stamp (value / timescale seconds), as capture devices deliver them.
// Arithmetic and comparison are exact across different time scales.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 1; // ticks per second, > 0 for a valid time

    static MediaTime make(int64_t value, int32_t timescale) { return MediaTime{value, timescale}; }
    static MediaTime fromMicroseconds(int64_t us) { return MediaTime{us, 1000000}; }

    double seconds() const { return timescale > 0 ? double(value) / double(timescale) : 0.0; }
};

// a - b, expressed in the finer of the two time scales.
MediaTime subtract(MediaTime a, MediaTime b);
// -1, 0 or 1 as a is before, equal to or after b.
int compare(MediaTime a, MediaTime b);

inline bool operator==(MediaTime a, MediaTime b) { return compare(a, b) == 0; }
inline bool operator<(MediaTime a, MediaTime b) { return compare(a, b) < 0; }

} // namespace lumavue
