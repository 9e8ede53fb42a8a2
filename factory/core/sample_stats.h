// What the analog step judges of a channel's samples: mean, peak-to-peak and
// RMS noise. Pure, so that the arithmetic is checked without a co-processor.
#ifndef KOVRA_FACTORY_SAMPLE_STATS_H
#define KOVRA_FACTORY_SAMPLE_STATS_H

#include <cstddef>
#include <vector>

namespace factory {

struct SampleStats {
    double mean; // NaN without samples
    double pp;   // highest minus lowest; NaN without samples
    double rms;  // root mean square of the deviations from the mean; NaN without samples
    size_t count;
};

SampleStats sampleStats(const std::vector<float> &v);

} // namespace factory

#endif
