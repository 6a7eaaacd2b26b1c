/*
 * Builds the tick's samples from sine notes under a linear rise and an exponential decay, the
 * second added onto the first one's tail.
 */
#include "launcher/app/tick.h"

#include <algorithm>
#include <cmath>

namespace ks::launcher::app {
namespace {

float note(float frequency, float start, float t) {
    const float u = t - start;
    if (u <= 0)
        return 0;
    return std::min(500 * u, 1.0f) * std::exp(-45 * u) * std::sin(6.2831855f * frequency * u) *
           0.14f;
}

}  // namespace

std::vector<float> synth_tick(float first, float second) {
    // 10560 samples last 0.22 s, leaving the second note 0.16 s; 4320 last 0.09 s, by when the
    // decay is below 2 per cent.
    std::vector<float> samples(second > 0 ? 10560 : 4320);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float t = float(i) / float(tick_rate);
        samples[i] = note(first, 0, t) + (second > 0 ? note(second, 0.06f, t) : 0);
    }
    return samples;
}

}  // namespace ks::launcher::app
