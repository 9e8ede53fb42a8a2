/*
 * Reduces a channel's samples to mean, spread and noise in two passes, since the deviations need
 * the finished mean.
 */
#include "factory/core/sample_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace factory {

SampleStats sampleStats(const std::vector<float> &v)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    double sum = 0, lo = kNaN, hi = kNaN;
    for (float x : v) {
        sum += x;
        // The first sample replaces the NaN seed, so no samples leave NaN: 2, 5, 3 give pp = 5 -
        // 2.
        lo = std::isnan(lo) ? x : std::min<double>(lo, x);
        hi = std::isnan(hi) ? x : std::max<double>(hi, x);
    }
    SampleStats s;
    s.count = v.size();
    s.mean = v.empty() ? kNaN : sum / double(v.size());
    double sq = 0;
    for (float x : v)
        sq += (x - s.mean) * (x - s.mean);
    s.rms = v.empty() ? kNaN : std::sqrt(sq / double(v.size()));
    s.pp = hi - lo;
    return s;
}

} // namespace factory
