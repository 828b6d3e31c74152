// The headless host's colour conversion: the tools rely on untouched pixels surviving the trip
// into the host's scale and back.
#include <gtest/gtest.h>

#include "sim/colour.h"

TEST(Colour, EveryEightBitColourSurvivesTheRoundTrip)
{
    int wrong = 0;
    for (int r = 0; r < 256; r++) {
        for (int g = 0; g < 256; g++) {
            for (int b = 0; b < 256; b++) {
                const PIXEL in{static_cast<unsigned char>(b), static_cast<unsigned char>(g),
                               static_cast<unsigned char>(r)};
                const PIXEL out = sim::yc_to_rgb(sim::rgb_to_yc(in));
                if (out.r != in.r || out.g != in.g || out.b != in.b) {
                    ADD_FAILURE_AT(__FILE__, __LINE__) << r << "," << g << "," << b;
                    if (++wrong == 5) {
                        return;
                    }
                }
            }
        }
    }
}

TEST(Colour, HostScaleEnds)
{
    const PIXEL_YC black = sim::rgb_to_yc(PIXEL{0, 0, 0});
    const PIXEL_YC white = sim::rgb_to_yc(PIXEL{255, 255, 255});
    const PIXEL_YC blue = sim::rgb_to_yc(PIXEL{255, 0, 0});
    const PIXEL_YC red = sim::rgb_to_yc(PIXEL{0, 0, 255});
    EXPECT_EQ(black.y, 0);
    EXPECT_EQ(white.y, 4096);
    EXPECT_EQ(white.cb, 0);
    EXPECT_EQ(white.cr, 0);
    EXPECT_EQ(blue.cb, 2048);
    EXPECT_EQ(red.cr, 2048);
}
