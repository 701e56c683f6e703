/*
 * Checks the growable array that holds vertices and path points, the mapping from image pixels to
 * clip space, and the memory layout of a vertex. The array tests follow capacity, gaps, erasing
 * and copying with small integers or blank vertices whose expected contents are written out. The
 * clip space tests compare floats exactly, then send one segment through addLineToLineVector to
 * join the mapping, the colour and the array.
 */
#include "measure/ClipSpace.h"
#include "measure/MyDataArray.h"
#include "measure/PointVertex.h"
#include "measure/Shape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace lumavue {
namespace {

// Appends one value at a time, so a short list ends up with the capacity of 257 that the first
// append allocates.
MyDataArray<int32_t> arrayOf(std::initializer_list<int32_t> values)
{
    MyDataArray<int32_t> a;
    for (int32_t v : values)
        a.append(v);
    return a;
}

std::vector<int32_t> contents(const MyDataArray<int32_t>& a)
{
    return std::vector<int32_t>(a.begin(), a.end());
}

TEST(MyDataArrayTest, DefaultIsAllZero)
{
    MyDataArray<PointVertex> a;
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.pos, 0);
}

TEST(MyDataArrayTest, CapacityGrowsBy256Spare)
{
    MyDataArray<PointVertex> a;
    a.append(PointVertex{});
    // Growing reserves the entries needed plus 256 spare: 0 + 1 + 256 = 257. The 258th append
    // finds the array full and gives 257 + 1 + 256 = 514.
    EXPECT_EQ(a.size, 257);
    for (int i = 1; i < 257; ++i)
        a.append(PointVertex{});
    EXPECT_EQ(a.size, 257);
    a.append(PointVertex{}); // the 258th
    EXPECT_EQ(a.size, 514);
    EXPECT_EQ(a.count, 258);

    // Clearing keeps the storage.
    PointVertex* storage = a.data;
    a.clear();
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.size, 514);
    EXPECT_EQ(a.data, storage);

    MyDataArray<PointVertex> bulk;
    // The argument is the number of further entries wanted, not a capacity. Zero allocates
    // nothing, and 1000 gives 0 + 1000 + 256 = 1256.
    bulk.grow(0);
    EXPECT_EQ(bulk.data, nullptr);
    bulk.grow(1000);
    EXPECT_EQ(bulk.size, 1256);
    bulk.grow(1256); // fits when count is 0
    EXPECT_EQ(bulk.size, 1256);
}

TEST(MyDataArrayTest, GapAndErase)
{
    struct Case {
        const char* name;
        bool gap;
        int32_t at;
        int32_t n;
        std::vector<int32_t> expected; // gap slots are written as -1
    };
    // A gap may start at index 5, directly behind the last element, but not at 6, where insertGap
    // has to return false and leave the contents alone. An erase of 10 from index 3 is cut to the
    // two elements there.
    const Case cases[] = {
        {"gap of zero", true, 2, 0, {1, 2, 3, 4, 5}},
        {"negative gap", true, 2, -3, {1, 2, 3, 4, 5}},
        {"gap in the middle", true, 2, 2, {1, 2, -1, -1, 3, 4, 5}},
        {"gap at the end", true, 5, 1, {1, 2, 3, 4, 5, -1}},
        {"gap past the end", true, 6, 1, {1, 2, 3, 4, 5}},
        {"erase zero", false, 1, 0, {1, 2, 3, 4, 5}},
        {"erase in the middle", false, 1, 2, {1, 4, 5}},
        {"erase the tail", false, 3, 2, {1, 2, 3}},
        {"erase past the end is cut", false, 3, 10, {1, 2, 3}},
        {"erase at the end", false, 5, 1, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDataArray<int32_t> a = arrayOf({1, 2, 3, 4, 5});
        if (c.gap) {
            // Slots are filled only when the gap was made; after a refusal, writing at c.at would
            // land outside the contents.
            if (a.insertGap(c.at, c.n))
                for (int32_t i = 0; i < c.n; ++i)
                    a[c.at + i] = -1;
        } else {
            a.erase(c.at, c.n);
        }
        EXPECT_EQ(contents(a), c.expected);
    }
}

TEST(MyDataArrayTest, GapGrowsStorageKeepingContents)
{
    MyDataArray<int32_t> a;
    for (int32_t i = 0; i < 257; ++i)
        a.append(i);
    // The 257 entries fill the storage exactly, so the gap forces a reallocation. Element 0 stays
    // in place, while the value 1 moves from index 1 to 301 and the last one from 256 to 556.
    ASSERT_TRUE(a.insertGap(1, 300));
    EXPECT_EQ(a.size, 257 + 300 + 256);
    EXPECT_EQ(a.count, 557);
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[301], 1);
    EXPECT_EQ(a[556], 256);
}

TEST(MyDataArrayTest, CopiesAreDeep)
{
    MyDataArray<int32_t> source = arrayOf({1, 2, 3});
    source.pos = 7;

    MyDataArray<int32_t> copy = source;
    EXPECT_NE(copy.data, source.data);
    EXPECT_EQ(copy.size, source.size);
    EXPECT_EQ(copy.pos, 7);
    // The copy takes over the capacity of 257 as well as the contents. Changing it by append and
    // by index must leave the source at 1, 2, 3.
    copy.append(4);
    copy[0] = 100;
    EXPECT_EQ(contents(source), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(contents(copy), (std::vector<int32_t>{100, 2, 3, 4}));

    MyDataArray<int32_t> assigned = arrayOf({9});
    assigned = source;
    EXPECT_NE(assigned.data, source.data);
    EXPECT_EQ(contents(assigned), contents(source));
    EXPECT_EQ(assigned.pos, 7);

    const MyDataArray<int32_t>& alias = assigned;
    // Through the alias both sides are the same object, so an assignment that released its storage
    // before copying would lose the contents.
    assigned = alias; // self-assignment keeps the contents
    EXPECT_EQ(contents(assigned), contents(source));

    MyDataArray<int32_t> empty;
    empty.pos = 3;
    MyDataArray<int32_t> emptyCopy;
    // Copying an array without storage allocates none, yet pos is still carried over.
    emptyCopy = empty;
    EXPECT_EQ(emptyCopy.data, nullptr);
    EXPECT_EQ(emptyCopy.pos, 3);

    MyDataArray<int32_t> moved = std::move(copy);
    EXPECT_EQ(contents(moved), (std::vector<int32_t>{100, 2, 3, 4}));
}

TEST(ClipSpaceTest, MapsImagePixelsToClipSpace)
{
    struct Case {
        int32_t width, height;
        double x, y;
        float cx, cy;
    };
    // x is offset by the integer half of the width and divided by the real half, and y is flipped.
    // For 1280 x 960, (320, 720) gives (320 - 640) / 640 = -0.5 and (480 - 720) / 480 = -0.5.
    const Case cases[] = {
        {1280, 960, 0, 0, -1.0f, 1.0f},
        {1280, 960, 640, 480, 0.0f, 0.0f},
        {1280, 960, 1280, 960, 1.0f, -1.0f},
        {1280, 960, 320, 720, -0.5f, -0.5f},
        // Odd sizes: the centre is the integer half, column 320 of a 641-pixel-wide texture.
        {641, 481, 320, 240, 0.0f, 0.0f},
        {641, 481, 0, 0, float(-320.0 / 320.5), float(240.0 / 240.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.x << "," << c.y);
        const auto p = ClipSpace{c.width, c.height}.map(c.x, c.y);
        EXPECT_EQ(p[0], c.cx);
        EXPECT_EQ(p[1], c.cy);
        EXPECT_EQ(p[2], 0.0f);
        EXPECT_EQ(p[3], 1.0f);
    }
}

TEST(ClipSpaceTest, LineSegmentAppendsFromThenTo)
{
    const ClipSpace clip{1280, 960};
    const Color4 colour = vertexColor(RgbColor{0.25f, 0.5f, 0.75f});
    EXPECT_EQ(colour, (Color4{0.25f, 0.5f, 0.75f, 1.0f}));

    MyDataArray<PointVertex> lines;
    // The first vertex is the start, pixel (0, 0) at clip (-1, 1), and the second is the end, the
    // centre of the texture at (0, 0). Both carry the same colour, with the alpha of 1 that
    // vertexColor adds.
    addLineToLineVector(lines, clip, Point2D{0, 0}, Point2D{640, 480}, colour);
    ASSERT_EQ(lines.count, 2);
    EXPECT_EQ(lines[0], (PointVertex{{-1.0f, 1.0f, 0.0f, 1.0f}, colour}));
    EXPECT_EQ(lines[1], (PointVertex{{0.0f, 0.0f, 0.0f, 1.0f}, colour}));

    // The GPU reads position then colour at a 32-byte stride.
    EXPECT_EQ(offsetof(PointVertex, position), 0u);
    EXPECT_EQ(offsetof(PointVertex, color), 16u);
}

} // namespace
} // namespace lumavue
