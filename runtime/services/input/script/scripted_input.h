// Everything that presses the first player's buttons without a person. Each part is set up when
// the game first polls that player.
#pragma once

#include "services/input/script/recording.h"
#include "services/input/script/sequence.h"
#include "services/input/script/timed_keys.h"

namespace ks::input {

class ScriptedInput {
public:
    ScriptedInput(const ScriptSwitches& switches, const Progress& progress, const Clock& clock,
                  std::function<void(int)> on_press)
        : switches_(switches), progress_(progress), clock_(clock), on_press_(std::move(on_press)) {}

    // The first and the last thing in a poll.
    void begin_poll();
    void replay_or_record(Controls& controls);

    std::int64_t counted_polls() const { return counted_polls_; }
    KeySet sequence_keys() const { return sequence_ ? sequence_->held() : KeySet(); }
    KeySet held_keys();

private:
    const ScriptSwitches& switches_;
    const Progress& progress_;
    const Clock& clock_;
    const std::function<void(int)> on_press_;

    Time first_poll_;
    std::int64_t counted_polls_ = 0;
    std::optional<Sequence> sequence_;
    std::optional<TimedKeys> timed_keys_;
    std::optional<Recording> recording_;
};

}  // namespace ks::input
