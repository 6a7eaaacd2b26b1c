// KS_SEQ: steps that press the first player's keys, counted in the game's polls.
//
//     wait[:keys[/hold]]                       waits, then holds the keys
//     @name                                    waits for a named event
//     @draws:low-high[/polls]                  waits until the draws of a frame stay in the range
//     @until:low-high[/polls]:keys[/period]    the same, pressing the keys again and again
#pragma once

#include <optional>
#include <vector>

#include "services/input/script/progress.h"
#include "services/input/settings/keys.h"

namespace ks::input {

struct SequenceStep {
    enum class Kind { timed, event, draws, until };

    static constexpr int short_hold = 8;

    Kind kind = Kind::timed;
    std::string text;  // the key letters, or the event's name
    int wait = 0, hold = short_hold;
    int low = 0, high = 0, polls = 20, period = 200;
};

class Sequence {
public:
    // `on_press` hears the number of each timed step that presses its keys.
    Sequence(std::string_view text, const Progress& progress, std::function<void(int)> on_press);

    void advance(std::int64_t poll);
    KeySet held() const;

private:
    struct Position {
        std::size_t step = 0;
        std::int64_t polls = 0;  // spent in the step
        std::int64_t polls_in_range = 0;
        std::optional<std::int64_t> pressed_at;  // in the step's polls
        bool holding = false;
    };

    // Each tells whether its step is done.
    bool run_timed(const SequenceStep& step, std::int64_t poll);
    bool run_event(const SequenceStep& step, std::int64_t poll) const;
    bool run_draws(const SequenceStep& step, std::int64_t poll);
    void repeat_keys(const SequenceStep& step, std::int64_t poll);

    const Progress& progress_;
    const std::function<void(int)> on_press_;
    std::vector<SequenceStep> steps_;
    Position at_;
};

}  // namespace ks::input
