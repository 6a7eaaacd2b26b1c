/*
 * Drives the key sequence, the timed keys and the recording for the first player, setting up each
 * on first use.
 */
#include "services/input/script/scripted_input.h"

#include "core/trace.h"

namespace ks::input {

void ScriptedInput::begin_poll() {
    const Time now = clock_.now();
    if (!sequence_) {
        sequence_.emplace(switches_.sequence.value_or(""), progress_, on_press_);
        first_poll_ = now;
    }
    // Polls beyond the rate do not move the sequence. At 60 a second, 0.5 seconds allow 31 counted
    // polls, the first being at time 0: 30 < 30 lets the last through, 30 < 31 stops the next.
    if (switches_.polls_per_second > 0 &&
        Seconds(now - first_poll_).count() * switches_.polls_per_second < counted_polls_)
        return;
    ++counted_polls_;
    if (switches_.log_period > 0 && counted_polls_ % switches_.log_period == 0)
        core::buffered_printf("input sequence: poll %lld: %ld draws\n", counted_polls_,
                              progress_.draws());
    sequence_->advance(counted_polls_);
}

void ScriptedInput::replay_or_record(Controls& controls) {
    if (!recording_)
        recording_.emplace(switches_);
    recording_->apply(controls, progress_);
}

KeySet ScriptedInput::held_keys() {
    const Time now = clock_.now();
    if (!timed_keys_)
        timed_keys_.emplace(switches_, now);
    return timed_keys_->held(now) | sequence_keys();
}

}  // namespace ks::input
