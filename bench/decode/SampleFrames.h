#pragma once

// Synthetic microscope pictures for decode benchmarks: a vignetted bright field with cells,
// nuclei, fibres and sensor noise, so the JPEG coder sees the detail of a real specimen rather
// than flat colour. Encoded at quality 85 in 4:2:2, as UVC cameras send MJPEG.

#include <cstdint>
#include <vector>

namespace lumavue::bench {

std::vector<uint8_t> specimenPicture(int width, int height, int frameIndex); // BGRA
std::vector<uint8_t> encodeMjpeg(const std::vector<uint8_t> &bgra, int width, int height, int quality = 85);
// `count` consecutive frames of a slowly drifting specimen.
std::vector<std::vector<uint8_t>> specimenMjpegFrames(int width, int height, int count);

} // namespace lumavue::bench
