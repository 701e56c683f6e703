/*
 * Draws synthetic specimen pictures and compresses them to JPEG, with the same result for the same
 * size and frame index. A picture is built in floating point as a shaded background, darkened by
 * each cell in turn, and turned into bytes with noise at the end. The cells come from a fixed
 * seed, so successive frames show the same specimen, differing only by a drift and by their noise.
 * Nothing is kept between calls: the random state is a local variable passed by reference.
 */
#include "SampleFrames.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lumavue::bench {

namespace {

// Lengths are in pixels and the angle in radians. The nucleus position is an offset from the
// cell's centre along the picture's axes, not the rotated ones; tint runs from 0 to 1.
struct Cell {
    float x, y, rx, ry, angle;
    float nucleusX, nucleusY, nucleusR;
    float tint;
};

uint32_t nextRandom(uint32_t &state)
{
    state = state * 1664525u + 1013904223u;
    return state;
}

float unit(uint32_t &state)
{
    // The top 24 bits fit a float exactly, so the result stays below 1; the low bits of such a
    // generator are also its least random.
    return float(nextRandom(state) >> 8) / float(1u << 24);
}

} // namespace

std::vector<uint8_t> specimenPicture(int width, int height, int frameIndex)
{
    uint32_t seed = 12345;
    const float scale = float(std::min(width, height)) / 480.0f;
    // The count grows with the area: 60 + 20 = 80 cells at 640x480 and 405 + 20 = 425 at
    // 1920x1080.
    std::vector<Cell> cells(size_t(60 * width * height / (640 * 480)) + 20);
    // The order of the draws fixes the specimen; adding, removing or moving one changes the cells
    // that follow and makes earlier timings incomparable.
    for (Cell &c : cells) {
        c.x = unit(seed) * float(width);
        c.y = unit(seed) * float(height);
        c.rx = (14 + unit(seed) * 26) * scale;
        c.ry = c.rx * (0.6f + unit(seed) * 0.4f);
        c.angle = unit(seed) * 3.14159f;
        c.nucleusX = (unit(seed) - 0.5f) * c.rx * 0.5f;
        c.nucleusY = (unit(seed) - 0.5f) * c.ry * 0.5f;
        c.nucleusR = c.ry * (0.25f + unit(seed) * 0.15f);
        c.tint = unit(seed);
    }
    const float drift = float(frameIndex) * 0.7f * scale;

    std::vector<float> shade(size_t(width) * height * 3);
    const float cx = float(width) / 2, cy = float(height) / 2;
    const float maxR2 = cx * cx + cy * cy;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = float(x) - cx, dy = float(y) - cy;
            // Falls from 1 at the centre to 0.55 in the corners, where the squared distance equals
            // maxR2.
            const float vignette = 1.0f - 0.45f * (dx * dx + dy * dy) / maxR2;
            // Faint fibres across the field.
            const float fibre = 0.06f * std::sin((float(x) + drift) * 0.045f / scale + std::sin(float(y) * 0.01f / scale) * 3.0f);
            float *p = &shade[(size_t(y) * width + x) * 3];
            p[0] = (0.86f + fibre) * vignette; // B
            p[1] = (0.83f + fibre) * vignette; // G
            p[2] = (0.78f + fibre) * vignette; // R
        }
    }
    // Cells: translucent stained bodies with a dark membrane and a dense nucleus.
    for (const Cell &c : cells) {
        const float x0 = c.x + drift;
        // ry is at most rx, so rx in both directions covers the ellipse at any angle. A cell that
        // has drifted past the right edge gets left > right and is skipped.
        const int left = std::max(0, int(x0 - c.rx - 2)), right = std::min(width - 1, int(x0 + c.rx + 2));
        const int top = std::max(0, int(c.y - c.rx - 2)), bottom = std::min(height - 1, int(c.y + c.rx + 2));
        const float ca = std::cos(c.angle), sa = std::sin(c.angle);
        for (int y = top; y <= bottom; ++y) {
            for (int x = left; x <= right; ++x) {
                const float dx = float(x) - x0, dy = float(y) - c.y;
                // Rotates into the cell's own axes and divides by its radii, so r is 1 exactly on
                // the outline.
                const float u = (dx * ca + dy * sa) / c.rx, v = (-dx * sa + dy * ca) / c.ry;
                const float r = std::sqrt(u * u + v * v);
                if (r > 1.05f)
                    continue;
                float *p = &shade[(size_t(y) * width + x) * 3];
                const float membrane = std::exp(-std::pow((r - 1.0f) * 14.0f, 2.0f)) * 0.35f;
                const float body = r < 1.0f ? 0.18f : 0.0f;
                const float nx = dx - c.nucleusX, ny = dy - c.nucleusY;
                const float nucleus = (nx * nx + ny * ny < c.nucleusR * c.nucleusR) ? 0.35f : 0.0f;
                // k stays below 0.35 + 0.18 + 0.35 = 0.88, so even green keeps over a fifth of its
                // light and no factor turns negative. Multiplying makes overlapping cells darken
                // each other.
                const float k = membrane + body + nucleus;
                p[0] *= 1.0f - k * (0.35f + 0.3f * c.tint);
                p[1] *= 1.0f - k * 0.9f;
                p[2] *= 1.0f - k * (0.6f - 0.3f * c.tint);
            }
        }
    }
    std::vector<uint8_t> bgra(size_t(width) * height * 4);
    // Seeded by frame, 777 for frame 0 and 808 for frame 1, so the noise changes between frames
    // yet repeats between runs.
    uint32_t noise = 777u + uint32_t(frameIndex) * 31u;
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            const float n = (unit(noise) + unit(noise) - 1.0f) * 6.0f; // sensor noise, ~triangular
            bgra[i * 4 + size_t(ch)] = uint8_t(std::clamp(shade[i * 3 + size_t(ch)] * 255.0f + n, 0.0f, 255.0f));
        }
        bgra[i * 4 + 3] = 255;
    }
    return bgra;
}

std::vector<uint8_t> encodeMjpeg(const std::vector<uint8_t> &bgra, int width, int height, int quality)
{
    tjhandle tj = tjInitCompress();
    if (!tj)
        throw std::runtime_error("tjInitCompress failed");
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    const int r = tjCompress2(tj, bgra.data(), width, width * 4, height, TJPF_BGRA, &buf, &size, TJSAMP_422,
                              quality, 0);
    // The pixels are copied out before TurboJPEG's buffer is freed, and both buffer and handle are
    // released before the error is thrown.
    std::vector<uint8_t> out;
    if (r == 0)
        out.assign(buf, buf + size);
    tjFree(buf);
    tjDestroy(tj);
    if (r != 0)
        throw std::runtime_error("tjCompress2 failed");
    return out;
}

std::vector<std::vector<uint8_t>> specimenMjpegFrames(int width, int height, int count)
{
    std::vector<std::vector<uint8_t>> frames;
    // Frame i depends on i alone, so frame 0 is the same whatever the count.
    for (int i = 0; i < count; ++i)
        frames.push_back(encodeMjpeg(specimenPicture(width, height, i), width, height));
    return frames;
}

} // namespace lumavue::bench
