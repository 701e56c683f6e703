#include "preview/view/OverlayChunks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumavue;

namespace {

constexpr int kChunk = OverlayChunks::kChunkVertices;

// `chunks` chunks of vertices; chunk c lies on the small square around (c / 10 - 0.9, 0).
std::vector<PointVertex> layout(int chunks)
{
    std::vector<PointVertex> v(size_t(chunks * kChunk));
    for (size_t i = 0; i < v.size(); ++i) {
        const float x = float(i / kChunk) / 10.0f - 0.9f;
        v[i].position = {x + (i % 2 ? 0.01f : 0.0f), (i % 3) * 0.01f, 0, 1};
    }
    return v;
}

VertexRange range(int from, int to)
{
    VertexRange r;
    r.add(from, to);
    return r;
}

} // namespace

TEST(OverlayChunks, DamageCoversWhereChangedVerticesWereAndAre)
{
    std::vector<PointVertex> v = layout(6);
    OverlayChunks chunks;
    chunks.update(v.data(), int(v.size()), VertexRange::all(int(v.size())));
    EXPECT_TRUE(chunks.takeDamage().whole) << "nothing was known before";
    EXPECT_FALSE(chunks.takeDamage().whole) << "a take starts a clean slate";

    // A figure in chunk 2 moves to y 0.5: the damage holds its old and new place, nothing else.
    for (int i = 2 * kChunk + 3; i < 2 * kChunk + 9; ++i)
        v[size_t(i)].position[1] = 0.5f;
    chunks.update(v.data(), int(v.size()), range(2 * kChunk + 3, 2 * kChunk + 9));
    OverlayChunks::Damage d = chunks.takeDamage();
    ASSERT_FALSE(d.whole);
    EXPECT_NEAR(d.area.minX, -0.7f, 1e-6);
    EXPECT_NEAR(d.area.maxX, -0.69f, 1e-6);
    EXPECT_NEAR(d.area.minY, 0.0f, 1e-6);
    EXPECT_NEAR(d.area.maxY, 0.5f, 1e-6);
    // Only that chunk's vertices lie there, and the later chunks are untouched by the area.
    const auto runs = chunks.runsMeeting(d.area);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], std::make_pair(2 * kChunk, kChunk));

    // Growing by a chunk's worth counts from the change to the new end; shrinking with no
    // vertex written still damages where the dropped tail was.
    std::vector<PointVertex> longer = layout(8);
    chunks.update(longer.data(), int(longer.size()), range(4 * kChunk, int(longer.size())));
    d = chunks.takeDamage();
    EXPECT_NEAR(d.area.minX, -0.5f, 1e-6);
    EXPECT_NEAR(d.area.maxX, -0.19f, 1e-6);
    chunks.update(longer.data(), 3 * kChunk + 5, VertexRange{});
    d = chunks.takeDamage();
    EXPECT_NEAR(d.area.minX, -0.6f, 1e-6);
    EXPECT_NEAR(d.area.maxX, -0.19f, 1e-6);
    EXPECT_EQ(chunks.count(), 3 * kChunk + 5);
    EXPECT_NEAR(chunks.bounds().maxX, -0.59f, 1e-6);

    // Neighbouring chunks that meet an area come back as one run; the last one is partial.
    ClipBounds wide;
    wide.add(-0.75f, 0.0f);
    wide.add(-0.55f, 0.0f);
    const auto joined = chunks.runsMeeting(wide);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0], std::make_pair(2 * kChunk, kChunk + 5));

    chunks.reset();
    chunks.update(longer.data(), 10, range(0, 2));
    EXPECT_TRUE(chunks.takeDamage().whole) << "a reset forgets the layout";
}
