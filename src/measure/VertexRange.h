#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace lumavue {

// A half-open range [from, to) of vertex indices that changed since the renderer last sent an
// array to the GPU; empty when nothing changed.
struct VertexRange {
    int32_t from = std::numeric_limits<int32_t>::max();
    int32_t to = 0;

    bool empty() const { return from >= to; }
    void add(int32_t a, int32_t b)
    {
        if (a >= b)
            return;
        from = std::min(from, a);
        to = std::max(to, b);
    }
    static VertexRange all(int32_t count)
    {
        VertexRange r;
        r.add(0, count);
        return r;
    }
};

// What changed in the two view-wide overlay arrays. `revision` moves on with every change, also
// one that only shortened an array (which sends no vertices but changes the picture).
struct OverlayChanges {
    VertexRange lines;
    VertexRange points;
    uint64_t revision = 0;
};

} // namespace lumavue
