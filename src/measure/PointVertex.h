#pragma once

#include <array>
#include <cstdint>

namespace lumavue {

// Vertex colour: red, green, blue, alpha, each 0 to 1.
using Color4 = std::array<float, 4>;

// One overlay vertex, shared by the line-list and the point arrays. The GPU reads the arrays with
// a stride of 32 bytes: position (cx, cy, 0, 1) in clip space first, then the colour.
struct PointVertex {
    std::array<float, 4> position{};
    Color4 color{};

    bool operator==(const PointVertex&) const = default;
};

static_assert(sizeof(PointVertex) == 32, "the render passes read 32-byte vertices");
static_assert(alignof(PointVertex) == alignof(float), "PointVertex must stay tightly packed");

} // namespace lumavue
