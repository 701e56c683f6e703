#pragma once

// Many UVC cameras send Motion-JPEG frames without a DHT segment, relying on the decoder to use
// the example tables of ITU-T T.81 Annex K.3 (as AVI MJPEG and the UVC payload format assume).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumavue {

// The complete DHT marker segment (FF C4, length, four tables) with the standard tables.
const std::vector<uint8_t> &standardHuffmanSegment();

// Scans the markers of a JPEG stream up to its start of scan. On success, *sosOffset is the
// offset of the FF DA marker and *hasHuffmanTables tells whether a DHT segment came before it.
// Fails (returns false) when the stream does not start with SOI, a segment runs past `size`,
// or no start of scan is found.
bool scanJpegHeader(const uint8_t *data, size_t size, size_t *sosOffset, bool *hasHuffmanTables);

} // namespace lumavue
