#pragma once

#include "measure/PointVertex.h"
#include "measure/VertexRange.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace lumavue {

// A rectangle in the picture's clip space (x right, y up the clip space, both -1 to 1).
struct ClipBounds {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;

    void add(float x, float y);
    void add(const ClipBounds &b);
    ClipBounds widened(float dx, float dy) const;
    bool meets(const ClipBounds &b) const;
};

// Where an overlay vertex array's vertices lie, kept in chunks of a fixed number of vertices so
// that an edit of a few figures only redraws the part of the overlay layer they touch: the
// chunks an edit changes give the damaged area (where their vertices were and are now), and the
// chunks whose bounds meet that area are all that must be drawn again inside it.
//
// Chunks hold an even number of vertices, so the two ends of a GL_LINES segment share a chunk
// and a segment crossing an area always has a chunk meeting it.
class OverlayChunks {
public:
    static constexpr int kChunkVertices = 64;

    struct Damage {
        bool whole = false; // everything may have changed: draw everything
        ClipBounds area;    // otherwise the area the changes touched (empty: none)
    };

    // Takes the array after the vertices in `changed` were written; a length change also
    // touches everything between the old and the new end.
    void update(const PointVertex *vertices, int count, VertexRange changed);
    // Forgets the layout: the next update counts as a change of everything.
    void reset();

    int count() const { return m_count; }
    ClipBounds bounds() const;
    // The damage since the last take, and a clean slate.
    Damage takeDamage();
    // Runs of consecutive chunks whose bounds meet `area`, as (first vertex, vertex count).
    std::vector<std::pair<int, int>> runsMeeting(const ClipBounds &area) const;

private:
    void measureChunk(const PointVertex *vertices, size_t chunk);

    std::vector<ClipBounds> m_chunks;
    int m_count = 0;
    bool m_known = false; // the chunks describe an earlier update
    Damage m_damage;
};

} // namespace lumavue
