#include "core/MediaTime.h"

#include <numeric>

namespace lumavue {

namespace {
// Brings both times onto a common time scale (their least common multiple, which stays in
// range for the microsecond and nanosecond clocks that devices use).
void commonScale(MediaTime a, MediaTime b, __int128 &va, __int128 &vb, int64_t &scale)
{
    const int64_t sa = a.timescale > 0 ? a.timescale : 1;
    const int64_t sb = b.timescale > 0 ? b.timescale : 1;
    scale = std::lcm(sa, sb);
    va = __int128(a.value) * (scale / sa);
    vb = __int128(b.value) * (scale / sb);
}
} // namespace

MediaTime subtract(MediaTime a, MediaTime b)
{
    __int128 va, vb;
    int64_t scale;
    commonScale(a, b, va, vb, scale);
    if (scale > INT32_MAX) {
        // Fall back to microseconds; never overflows for any real capture clock.
        const double d = a.seconds() - b.seconds();
        return MediaTime::fromMicroseconds(int64_t(d * 1e6));
    }
    return MediaTime{int64_t(va - vb), int32_t(scale)};
}

int compare(MediaTime a, MediaTime b)
{
    __int128 va, vb;
    int64_t scale;
    commonScale(a, b, va, vb, scale);
    return va < vb ? -1 : (va > vb ? 1 : 0);
}

} // namespace lumavue
