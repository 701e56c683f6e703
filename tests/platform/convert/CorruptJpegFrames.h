#pragma once

// Damaged MJPEG frames of the kinds that leave a JPEG decoder in its error state: each is a
// valid frame with one part of its header broken, so the failure happens inside the decoder
// (not in our own marker scan).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumavue::test {

struct CorruptJpeg {
    std::string kind;
    std::vector<uint8_t> bytes;
};

// Offset of the first marker segment `code` (FF code) before the scan, or npos.
inline size_t findJpegSegment(const std::vector<uint8_t> &jpeg, uint8_t code)
{
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        if (jpeg[pos + 1] == code)
            return pos;
        if (jpeg[pos + 1] == 0xDA)
            break;
        pos += 2 + ((size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3]);
    }
    return std::string::npos;
}

// `valid` must be a baseline JPEG with a DHT segment, as libjpeg-turbo's encoder writes it.
inline std::vector<CorruptJpeg> corruptJpegKinds(const std::vector<uint8_t> &valid)
{
    std::vector<CorruptJpeg> kinds;
    kinds.push_back({"scan before any frame header",
                     {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xFF,
                      0xD9}});

    if (size_t dht = findJpegSegment(valid, 0xC4); dht != std::string::npos) {
        std::vector<uint8_t> b = valid;
        for (size_t i = dht + 5; i < dht + 21; ++i)
            b[i] = 0xFF; // code counts summing far past 256
        kinds.push_back({"bogus Huffman table", b});
    }
    if (size_t sof = findJpegSegment(valid, 0xC0); sof != std::string::npos) {
        const size_t length = (size_t(valid[sof + 2]) << 8) | valid[sof + 3];
        std::vector<uint8_t> b = valid;
        b.insert(b.begin() + long(sof + 2 + length), {0, 0, 0});
        b[sof + 3] = uint8_t(length + 3); // three bytes more than the components need
        kinds.push_back({"bogus marker length", b});

        std::vector<uint8_t> q = valid;
        q[sof + 10 + 2] = 3; // first component's quantisation table: never defined
        kinds.push_back({"undefined quantisation table", q});
    }
    if (size_t sos = findJpegSegment(valid, 0xDA); sos != std::string::npos) {
        std::vector<uint8_t> b = valid;
        b[sos + 5] = 9; // first scan component: no such component in the frame
        kinds.push_back({"unknown component ID", b});
    }
    return kinds;
}

} // namespace lumavue::test
