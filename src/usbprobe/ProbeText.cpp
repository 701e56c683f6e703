/*
 * Formats into a 256-byte stack buffer and repeats the work in the string itself only when the
 * text does not fit; a formatting error gives an empty string.
 */
#include "usbprobe/ProbeText.h"

#include <cstdarg>
#include <cstdio>

namespace lumavue {

std::string formatText(const char *format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (needed < 0) {
        va_end(copy);
        return out;
    }
    if (size_t(needed) < sizeof small) {
        out.assign(small, size_t(needed));
    } else {
        // The extra byte holds the terminator and is cut off afterwards.
        out.resize(size_t(needed) + 1);
        std::vsnprintf(out.data(), out.size(), format, copy);
        out.resize(size_t(needed));
    }
    va_end(copy);
    return out;
}

} // namespace lumavue
