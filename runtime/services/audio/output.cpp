/*
 * Moves game buffers through a ring of 64 slots: append converts the samples into a slot and
 * offers them to the device, poll advances the played and released counters, and take_released
 * hands the guest addresses back in the order of appending. A slot without a device ticket is
 * timed by a software clock instead. Once underruns have raised the lead, release may run ahead of
 * playback, so a buffer can be back with the game while its slot is still playing.
 */
#include "services/audio/output.h"

#include <algorithm>

#include "core/trace.h"

namespace ks::audio {
namespace {

using namespace std::chrono_literals;
using core::buffered_printf;

// Sets the length of the test tone in buffers: at 48000 Hz it is 48000 / 512 = 93 buffers, about a
// second if they have this size.
constexpr std::uint32_t usual_buffer_frames = 512;

// After a shorter underrun, the game counts as having been on time.
constexpr auto punctual = 10ms;
constexpr std::uint32_t first_lead = 6;
constexpr std::uint32_t lead_step = 2;

}  // namespace

Output::Output(int index, Format format, std::unique_ptr<Device> device, const Settings& settings,
               Recordings& recordings)
    : index_(index),
      format_(format),
      lead_limit_(settings.lead_limit),
      recordings_(recordings),
      device_(std::move(device)),
      tone_buffers_left_(settings.test_tone ? format.sample_rate / usual_buffer_frames : 0) {
    recordings_.opened(index_, format_.sample_rate);
}

void Output::continue_totals(const Statistics& earlier) {
    statistics_.appended = earlier.appended;
    statistics_.released = earlier.released;
}

bool Output::append(GuestAddress buffer, ByteView pcm, float gain, Time now) {
    // The slower of the two counters decides. With 70 appended, 10 played and 6 collected, 70 - 6
    // = 64 slots are taken and the buffer is refused.
    if (!is_open() || pcm.empty() || appended_ - std::min(played_, collected_) == capacity) {
        ++statistics_.refused;
        return false;
    }
    Slot& next = slot(appended_++);
    next.buffer = buffer;
    // Slots are reused, and a ticket left from the last use would make is_played ask about the
    // wrong sound.
    next.ticket.reset();
    fill(next, pcm, gain);
    if (device_)
        write_to_device(next);
    if (!next.ticket)
        schedule(next, now);
    // The game also appends buffers that were never released to it, as at the beginning, so the
    // count must stop at zero.
    if (held_by_game_ > 0)
        --held_by_game_;
    if (underrun_start_)
        end_underrun(now);

    statistics_.deepest_queue = std::max(statistics_.deepest_queue, queued());
    ++statistics_.appended;
    ++statistics_.window.appended;
    statistics_.window.frames += next.frames.size();
    return true;
}

void Output::fill(Slot& slot, ByteView pcm, float gain) {
    convert(pcm, format_.channels, gain, slot.frames);
    // Measured before the test tone is mixed in, so that the tone does not count as sound from the
    // game.
    const unsigned peak = peak_of(slot.frames);
    if (tone_buffers_left_ > 0) {
        add_test_tone(slot.frames, tone_frames_, format_.sample_rate);
        tone_frames_ += slot.frames.size();
        --tone_buffers_left_;
    }
    if (peak > 0 && !std::exchange(had_sound_, true))
        buffered_printf("nn::audio: [%d] first buffer with sound (buffer %llu, peak %u)\n", index_,
                        statistics_.appended, peak);
    sound_this_second_ |= peak > 0;
    statistics_.window.peak = std::max(statistics_.window.peak, peak);
    recordings_.appended(index_, pcm, slot.frames, peak);
}

void Output::write_to_device(Slot& slot) {
    if (is_started() && had_sound_ && frames_written_ > 0 && device_->position() >= frames_written_)
        ++statistics_.appends_to_empty_device;
    if (const auto ticket = device_->write(slot.frames)) {
        slot.ticket = *ticket;
        frames_written_ += slot.frames.size();
    } else if (!std::exchange(told_of_refusal_, true)) {
        buffered_printf(
            "nn::audio: [%d] the device refused buffer %llu (%u): no sound for it, "
            "released by the clock\n",
            index_, statistics_.appended, ticket.error());
    }
}

void Output::schedule(Slot& slot, Time now) {
    // 512 frames at 48000 Hz last about 10.67 ms, so two buffers appended together fall due after
    // 10.67 and 21.33 ms. A clock that has fallen behind starts again from now.
    const auto length = platform::Nanoseconds(1s) * std::ssize(slot.frames) / format_.sample_rate;
    slot.release_time = release_clock_ = std::max(release_clock_, now) + length;
}

void Output::end_underrun(Time now) {
    const auto length = now - *std::exchange(underrun_start_, std::nullopt);
    statistics_.underrun_total += length;
    statistics_.underrun_longest = std::max(statistics_.underrun_longest, length);
    // A long gap means that the game was late, which a larger lead would not show to be the
    // device's doing. Short ones raise the lead from 0 to 6, 8, 10 and on up to the limit; a limit
    // of 0 keeps early release off.
    if (!device_ || length >= punctual || lead_ >= lead_limit_)
        return;
    lead_ = std::min(lead_ == 0 ? first_lead : lead_ + lead_step, lead_limit_);
    buffered_printf(
        "nn::audio: [%d] the device played everything it had while the game was on "
        "time (underrun %llu): host lead now %u buffers\n",
        index_, statistics_.underruns, lead_);
}

bool Output::poll(Time now) {
    const std::uint64_t played_before = played_;
    while (played_ != appended_ && is_played(slot(played_), now))
        ++played_;
    // True only in the pass that empties the queue, so one dry spell counts once. The next append
    // ends it.
    if (played_ != played_before && queued() == 0 && is_started() && had_sound_) {
        ++statistics_.underruns;
        underrun_start_ = now;
    }

    const std::uint64_t released_before = released_;
    while (released_ != appended_ && (released_ < played_ || may_release_early(slot(released_))))
        release_next();
    return released_ != released_before;
}

bool Output::is_played(const Slot& slot, Time now) const {
    return slot.ticket ? device_->is_done(*slot.ticket) : is_started() && slot.release_time <= now;
}

bool Output::may_release_early(const Slot& slot) const {
    if (lead_ == 0 || !is_started() || queued() >= capacity / 2)
        return false;
    const std::uint64_t queued_frames = frames_written_ - device_->position();
    // Buffers with the game count as if already queued. With a lead of 6 and 512-frame buffers the
    // bound is 3072: 1024 frames queued and 3 buffers held make 2560, so one more goes back, and
    // with 4 held it stops.
    return queued_frames + slot.frames.size() * held_by_game_ < slot.frames.size() * lead_;
}

void Output::release_next() {
    ++released_;
    ++held_by_game_;
    ++statistics_.released;
    ++statistics_.window.released;
}

GuestAddress Output::take_released(Time now) {
    poll(now);
    ++statistics_.window.polls;
    if (collected_ != released_)
        return slot(collected_++).buffer;
    ++statistics_.window.empty_polls;
    return 0;
}

void Output::start(Time now) {
    if (state_ != State::stopped)
        return;
    state_ = State::started;
    release_clock_ = now;
    // Time spent stopped must not count, so whatever is still queued is timed afresh from now.
    for (std::uint64_t counter = played_; counter != appended_; ++counter)
        schedule(slot(counter), now);
    if (device_)
        device_->set_playing(true);
}

void Output::stop() {
    // The device reads the slots, so it is halted before the counters below give them up.
    if (device_) {
        device_->set_playing(false);
        device_->reset();
    }
    frames_written_ = 0;
    underrun_start_.reset();
    played_ = appended_;
    while (released_ != appended_)
        release_next();
    // A closed output must stay closed; as stopped it would count as open again.
    if (is_started())
        state_ = State::stopped;
}

std::unique_ptr<Device> Output::close() {
    stop();
    state_ = State::closed;
    recordings_.flush();
    return std::move(device_);
}

std::string Output::end_second(unsigned second, bool print) {
    statistics_.seconds_with_sound += std::exchange(sound_this_second_, false);
    ++statistics_.window.seconds;
    // The window is cleared only when printed, so it covers all the seconds since the last lines.
    if (!print)
        return {};
    std::string lines = statistics_.window_lines(index_, format_, second, queued());
    statistics_.window = {};
    return lines;
}

}  // namespace ks::audio
