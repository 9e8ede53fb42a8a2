// The analog step's statistics over a channel's samples, without a co-processor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "factory/core/sample_stats.h"

namespace {

using factory::sampleStats;

struct Case {
    const char *what;
    std::vector<float> samples;
    double mean, pp, rms;
};

TEST(Stats, MeanPeakToPeakAndRmsNoise)
{
    const Case cases[] = {
        {"one sample", {2.5f}, 2.5, 0, 0},
        {"steady level", {1, 1, 1, 1}, 1, 0, 0},
        {"square wave about zero", {-1, 1, -1, 1}, 0, 2, 1},
        {"offset ramp", {9, 10, 11}, 10, 2, std::sqrt(2.0 / 3)},
        // a negative level far from zero: the deviations, not the level, make the noise
        {"negative level", {-5.001f, -4.999f}, -5.0, 0.002, 0.001},
        // the lowest and highest anywhere in the block, also first and last
        {"extremes at the ends", {-3, 0, 0, 0, 4}, 0.2, 7, std::sqrt(24.8 / 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const factory::SampleStats s = sampleStats(c.samples);
        EXPECT_EQ(s.count, c.samples.size());
        EXPECT_NEAR(s.mean, c.mean, 1e-6);
        EXPECT_NEAR(s.pp, c.pp, 1e-6);
        EXPECT_NEAR(s.rms, c.rms, 1e-6);
    }
}

// Nothing received is nothing measured (the step reports ERROR), never a zero that could pass.
TEST(Stats, NoSamplesMeasureNothing)
{
    const factory::SampleStats s = sampleStats({});
    EXPECT_EQ(s.count, 0u);
    EXPECT_TRUE(std::isnan(s.mean));
    EXPECT_TRUE(std::isnan(s.pp));
    EXPECT_TRUE(std::isnan(s.rms));
}

} // namespace
