// Where the title screen's emblem stands in its cycle of 29.530588853 days, and the sources of its
// pictures for that place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ks::launcher::images {

struct EmblemPhase {
    double phase = 0;  // in [0, 1)
    int key = 0;       // thousandths of the cycle, 0..999
    bool dim = false;
    std::string emblem_source, shimmer_source, name;
};

// The place at `unix_seconds`; `forced_phase` (KS_VELL_PHASE) stands in for the date.
EmblemPhase emblem_phase(std::int64_t unix_seconds, bool dim, std::optional<double> forced_phase);

// The phase's name, "New" to "Waning crescent".
const char* phase_name(double phase);

// Works the phase out again at most every 600 s, unless forced or the dimming changes, and says
// whether the published sources changed.
class EmblemClock {
public:
    explicit EmblemClock(std::optional<double> forced_phase) : forced_(forced_phase) {}

    // KS_VELL_PHASE when set and not empty.
    static std::optional<double> forced_from_environment();

    bool update(std::int64_t unix_seconds, bool dim, bool force);
    const EmblemPhase& current() const { return current_; }

private:
    std::optional<double> forced_;
    std::int64_t checked_at_ = 0;
    int key_ = -1;
    bool dim_ = false;
    EmblemPhase current_;
};

}  // namespace ks::launcher::images
