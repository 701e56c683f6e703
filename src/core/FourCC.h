#pragma once

#include <cstdint>
#include <string>

namespace lumavue {

// Four-character codes are stored with the first character in the most significant byte,
// so 'dmb1' is 0x646D6231.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8)
        | uint32_t(uint8_t(d));
}

constexpr uint32_t kPixelFormatMJPEG = fourCC('d', 'm', 'b', '1');  // Motion-JPEG
constexpr uint32_t kPixelFormatNV12 = fourCC('4', '2', '0', 'v');   // 4:2:0 bi-planar, video range
constexpr uint32_t kPixelFormatYUYV = fourCC('y', 'u', 'v', 's');   // 4:2:2 packed Y0 Cb Y1 Cr
constexpr uint32_t kPixelFormatBGRA = fourCC('B', 'G', 'R', 'A');
constexpr uint32_t kTransportTypeUSB = fourCC('u', 's', 'b', ' ');

// "dmb1" for 0x646D6231; non-printable bytes become '.'.
inline std::string fourCCToString(uint32_t code)
{
    std::string s(4, '.');
    for (int i = 0; i < 4; ++i) {
        char c = char((code >> (24 - 8 * i)) & 0xFF);
        if (c >= 32 && c < 127)
            s[size_t(i)] = c;
    }
    return s;
}

// The name a user knows a format by: "MJPEG", "YUYV", "NV12", else its four characters.
inline std::string pixelFormatName(uint32_t code)
{
    switch (code) {
    case kPixelFormatMJPEG: return "MJPEG";
    case kPixelFormatYUYV: return "YUYV";
    case kPixelFormatNV12: return "NV12";
    default: return fourCCToString(code);
    }
}

} // namespace lumavue
