/*
 * Checks that times compare by exact value across scales: 1/30 is greater than 33333/1000000,
 * since cross-multiplying gives 1000000 against 999990.
 */
#include "core/MediaTime.h"

#include <gtest/gtest.h>

using namespace lumavue;

TEST(MediaTime, ExactAcrossTimeScales)
{
    EXPECT_EQ(compare(MediaTime{1, 30}, MediaTime{33333, 1000000}), 1);
    EXPECT_EQ(compare(MediaTime{1, 25}, MediaTime{40000, 1000000}), 0);
    EXPECT_EQ(compare(MediaTime{-1, 1}, MediaTime{0, 1}), -1);
    const MediaTime d = subtract(MediaTime{31, 30}, MediaTime{1, 30});
    EXPECT_DOUBLE_EQ(d.seconds(), 1.0);
    EXPECT_DOUBLE_EQ(subtract(MediaTime{2, 1}, MediaTime{500, 1000}).seconds(), 1.5);
}
