/*
 * Divides an overlay's vertex array into chunks of kChunkVertices and keeps a bounding box for
 * each. update() measures the changed chunks again and adds their old and new boxes to the damage,
 * which gathers until takeDamage() collects it. runsMeeting() then uses the boxes to pick the
 * vertex ranges that can touch an area.
 */
#include "preview/view/OverlayChunks.h"

#include <algorithm>

namespace lumavue {

void ClipBounds::add(float x, float y)
{
    if (empty) {
        minX = maxX = x;
        minY = maxY = y;
        empty = false;
        return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
}

void ClipBounds::add(const ClipBounds &b)
{
    if (b.empty)
        return;
    // Two opposite corners are enough to cover the whole box.
    add(b.minX, b.minY);
    add(b.maxX, b.maxY);
}

ClipBounds ClipBounds::widened(float dx, float dy) const
{
    if (empty)
        return *this;
    return {minX - dx, minY - dy, maxX + dx, maxY + dy, false};
}

bool ClipBounds::meets(const ClipBounds &b) const
{
    // Edges count as meeting, so a box of zero width or height, such as a single point, is still
    // found.
    return !empty && !b.empty && minX <= b.maxX && b.minX <= maxX && minY <= b.maxY && b.minY <= maxY;
}

void OverlayChunks::reset()
{
    m_chunks.clear();
    m_count = 0;
    m_known = false;
    m_damage = {true, {}};
}

void OverlayChunks::measureChunk(const PointVertex *vertices, size_t chunk)
{
    ClipBounds b;
    const int from = int(chunk) * kChunkVertices;
    // Relies on m_count already holding the new count, since the last chunk may be only partly
    // filled.
    const int to = std::min(from + kChunkVertices, m_count);
    for (int i = from; i < to; ++i)
        b.add(vertices[i].position[0], vertices[i].position[1]);
    m_chunks[chunk] = b;
}

void OverlayChunks::update(const PointVertex *vertices, int count, VertexRange changed)
{
    count = std::max(count, 0);
    const int oldCount = m_count;
    const size_t chunkCount = size_t((count + kChunkVertices - 1) / kChunkVertices);
    int first = std::clamp(changed.from, 0, count);
    int last = std::clamp(changed.to, 0, count);
    // An empty array also gives first == 0 and last == count; `count > 0` keeps that from passing
    // as a full change.
    if (!m_known || (first == 0 && last == count && count > 0)) {
        m_count = count;
        m_chunks.assign(chunkCount, {});
        for (size_t c = 0; c < chunkCount; ++c)
            measureChunk(vertices, c);
        m_known = true;
        m_damage.whole = true;
        return;
    }
    if (count != oldCount) {
        // Extends the range over vertices added or removed at the end. Going from 100 to 120 with
        // an empty range gives 100 to 120; going from 100 to 80 gives 80 to 100.
        first = std::min(first < last ? first : count, std::min(oldCount, count));
        last = std::max({last, oldCount, count});
    }
    if (first >= last)
        return;

    // Where the changed chunks' vertices were...
    const size_t firstChunk = size_t(first / kChunkVertices);
    const size_t lastChunk = size_t((last - 1) / kChunkVertices);
    // Must run before the resize below, which discards the boxes of removed chunks.
    for (size_t c = firstChunk; c <= lastChunk && c < m_chunks.size(); ++c)
        m_damage.area.add(m_chunks[c]);
    // ... and where they are now.
    m_count = count;
    m_chunks.resize(chunkCount);
    for (size_t c = firstChunk; c <= lastChunk && c < chunkCount; ++c) {
        measureChunk(vertices, c);
        m_damage.area.add(m_chunks[c]);
    }
}

ClipBounds OverlayChunks::bounds() const
{
    ClipBounds all;
    for (const ClipBounds &b : m_chunks)
        all.add(b);
    return all;
}

OverlayChunks::Damage OverlayChunks::takeDamage()
{
    return std::exchange(m_damage, Damage{});
}

std::vector<std::pair<int, int>> OverlayChunks::runsMeeting(const ClipBounds &area) const
{
    std::vector<std::pair<int, int>> runs;
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        if (!m_chunks[c].meets(area))
            continue;
        const int from = int(c) * kChunkVertices;
        const int n = std::min(kChunkVertices, m_count - from);
        // Joins neighbouring chunks: with 4 vertices per chunk and 10 in all, chunks 1 and 2 give
        // (4, 4) and then (4, 6).
        if (!runs.empty() && runs.back().first + runs.back().second == from)
            runs.back().second += n;
        else
            runs.emplace_back(from, n);
    }
    return runs;
}

} // namespace lumavue
