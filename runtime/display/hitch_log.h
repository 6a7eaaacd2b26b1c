// What the guest was doing during the frames that took too long.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace ks::display {

class HitchLog {
public:
    explicit HitchLog(double threshold_ms) : threshold_ms_(threshold_ms) {}

    // One sample of the frame being built: the place where a thread was found.
    void add_sample(const std::string& place) { ++frame_samples_[place]; }

    // Ends the frame. For one over the threshold, the line that reports it.
    std::optional<std::string> end_frame(std::uint64_t frame, double ms, bool ran_compute);

    // A summary, and the places that the slow frames spent most samples in.
    std::string report() const;

private:
    using Samples = std::map<std::string, std::uint64_t>;

    double threshold_ms_;
    Samples frame_samples_, hitch_samples_;
    std::uint64_t frames_ = 0, hitches_ = 0;
    double hitch_ms_ = 0, worst_ms_ = 0;
};

}  // namespace ks::display
