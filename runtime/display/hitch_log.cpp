/*
 * Counts samples by place for the current frame and, when that frame ends over the threshold, adds
 * them to the totals for the report. The samples of frames within the threshold are dropped. It
 * has no lock of its own, so the caller must keep add_sample(), end_frame() and report() apart.
 */
#include "display/hitch_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace ks::display {
namespace {

constexpr std::size_t places_in_a_line = 3, places_in_the_table = 20;

using Place = std::pair<std::string, std::uint64_t>;

// Sorts by count, highest first, and equal counts by name, so that the order is stable: A 2, B 5,
// C 2 gives B, A, C.
std::vector<Place> most_sampled(const std::map<std::string, std::uint64_t>& samples,
                                std::size_t count) {
    std::vector<Place> places(samples.begin(), samples.end());
    std::ranges::sort(places, [](const Place& a, const Place& b) {
        return std::tie(b.second, a.first) < std::tie(a.second, b.first);
    });
    places.resize(std::min(count, places.size()));
    return places;
}

}  // namespace

std::optional<std::string> HitchLog::end_frame(std::uint64_t frame, double ms, bool ran_compute) {
    // Taken before the threshold is checked, so that a fast frame's samples don't run into the
    // next frame.
    const Samples samples = std::exchange(frame_samples_, {});
    ++frames_;
    // A frame of exactly the threshold is not a hitch.
    if (ms <= threshold_ms_)
        return std::nullopt;

    ++hitches_;
    hitch_ms_ += ms;
    worst_ms_ = std::max(worst_ms_, ms);
    for (const auto& [place, count] : samples)
        hitch_samples_[place] += count;

    std::string line = fmt::format("hitch: frame {} took {:.1f} ms{}", frame, ms,
                                   ran_compute ? " (with compute)" : "");
    for (const auto& [place, count] : most_sampled(samples, places_in_a_line))
        line += fmt::format(" | {} x {}", count, place);
    return line + '\n';
}

std::string HitchLog::report() const {
    std::string text = fmt::format(
        "hitch: {} of {} frames took over {:g} ms: {:.0f} ms in all, the worst {:.1f} ms\n",
        hitches_, frames_, threshold_ms_, hitch_ms_, worst_ms_);
    for (const auto& [place, count] : most_sampled(hitch_samples_, places_in_the_table))
        text += fmt::format("hitch: {:8} samples  {}\n", count, place);
    return text;
}

}  // namespace ks::display
