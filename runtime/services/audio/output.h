// One opening of an AudioOut: the game's buffers on their way to the device and back to the game.
// Without a device, each buffer comes back when it would have been played. Not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/guest.h"
#include "platform/clock.h"
#include "services/audio/device.h"
#include "services/audio/recordings.h"
#include "services/audio/settings.h"
#include "services/audio/statistics.h"

namespace ks::audio {

using core::GuestAddress;

class Output {
public:
    using Time = platform::Clock::time_point;
    static constexpr std::size_t capacity = 64;

    Output(int index, Format format, std::unique_ptr<Device> device, const Settings& settings,
           Recordings& recordings);

    Format format() const { return format_; }
    bool is_open() const { return state_ != State::closed; }
    bool is_started() const { return state_ == State::started; }
    std::uint64_t queued() const { return appended_ - played_; }
    const Statistics& statistics() const { return statistics_; }

    // Goes on counting buffers where an earlier opening of the same AudioOut left off.
    void continue_totals(const Statistics& earlier);

    // Copies `pcm`. `buffer` is what take_released gives back for it.
    bool append(GuestAddress buffer, ByteView pcm, float gain, Time now);

    // Releases the buffers that are due, and returns whether there were any.
    bool poll(Time now);

    // The oldest released buffer, or 0.
    GuestAddress take_released(Time now);

    void start(Time now);

    // Both release every buffer. Closing a device may block, so that is left to the caller.
    void stop();
    std::unique_ptr<Device> close();

    // Called once a second. Returns the periodic lines if `print`.
    std::string end_second(unsigned second, bool print);
    std::string report() const { return statistics_.exit_lines(index_, format_, lead_); }

private:
    enum class State { stopped, started, closed };

    struct Slot {
        GuestAddress buffer = 0;
        std::vector<Frame> frames;
        std::optional<Device::Ticket> ticket;
        Time release_time;  // counts when there is no ticket
    };

    Slot& slot(std::uint64_t counter) { return slots_[counter % capacity]; }
    void fill(Slot& slot, ByteView pcm, float gain);
    void write_to_device(Slot& slot);
    void schedule(Slot& slot, Time now);
    void end_underrun(Time now);
    bool is_played(const Slot& slot, Time now) const;
    bool may_release_early(const Slot& slot) const;
    void release_next();

    const int index_;
    const Format format_;
    const std::uint32_t lead_limit_;
    Recordings& recordings_;
    State state_ = State::stopped;

    // Counters into the ring. A slot is free once it has been both played and collected.
    std::array<Slot, capacity> slots_;
    std::uint64_t appended_ = 0;
    std::uint64_t played_ = 0;
    std::uint64_t released_ = 0;
    std::uint64_t collected_ = 0;

    std::unique_ptr<Device> device_;  // after the slots, which it reads
    std::uint64_t frames_written_ = 0;
    Time release_clock_;

    // A device that takes more at once than the game queues runs dry however punctual the game
    // is. Buffers then go back before they are played, until this many are queued or with the game.
    std::uint32_t lead_ = 0;
    std::uint32_t held_by_game_ = 0;
    std::optional<Time> underrun_start_;

    std::uint32_t tone_buffers_left_;
    std::uint64_t tone_frames_ = 0;
    bool had_sound_ = false;
    bool sound_this_second_ = false;
    bool told_of_refusal_ = false;
    Statistics statistics_;
};

}  // namespace ks::audio
