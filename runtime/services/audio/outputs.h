// The game's AudioOuts, found by their guest addresses, and the feeder thread that tells the game
// when buffers have come back. Safe from any thread.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "os/waitables.h"
#include "platform/thread.h"
#include "services/audio/output.h"

namespace ks::audio {

class Outputs {
public:
    Outputs(const Settings& settings, DeviceOpener open_device);
    ~Outputs();

    // `event` is the game's buffer event, or 0, and `caller` the guest address of the call. Fails
    // when too many are open.
    bool open(GuestAddress out, GuestAddress event, Format asked, GuestAddress caller);
    void start(GuestAddress out);
    void stop(GuestAddress out);
    void close(GuestAddress out);

    bool append(GuestAddress out, GuestAddress buffer, ByteView pcm, GuestAddress caller);
    GuestAddress take_released(GuestAddress out, GuestAddress caller);

    bool is_started(GuestAddress out);
    Format format(GuestAddress out);
    Statistics statistics(GuestAddress out);

    // For the buffers appended from now on.
    void set_gain(float gain) { gain_ = gain; }

    // For the host's exit: gives up if the lock is not free soon.
    std::string report();

private:
    static constexpr std::size_t most_outputs = 4;

    struct Entry {
        GuestAddress address = 0;
        GuestAddress event = 0;
        bool told_of_append = false;
        bool told_of_take = false;
        std::optional<Output> output;  // there whenever the address is
    };

    int index_of(const Entry& entry) const { return &entry - entries_.data(); }
    Entry* find(GuestAddress out);
    Entry* find_or_complain(GuestAddress out, const char* function);
    Entry* entry_to_open(GuestAddress out);
    void tell_of_call(const Entry& entry, const char* function, GuestAddress caller) const;

    void feed();
    void release_due_buffers();
    void end_second(unsigned second);

    const Settings settings_;
    const DeviceOpener open_device_;
    std::atomic<float> gain_ = 1;
    os::Event device_progress_;

    std::timed_mutex mutex_;  // never taken by a device's thread
    Recordings recordings_;
    std::array<Entry, most_outputs> entries_;

    std::atomic<bool> ending_ = false;
    platform::Thread feeder_;
};

}  // namespace ks::audio
