// A playback device: plays the buffers it is given, in order, and says how far it has got.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>

#include "services/audio/samples.h"

namespace ks::audio {

class Device {
public:
    using Ticket = std::uint64_t;
    // In waveOut's numbering, whose values a device may give beside these.
    enum class Error { queue_full = 7 };

    virtual ~Device() = default;

    // `frames` must stay until the ticket is done.
    virtual std::expected<Ticket, Error> write(std::span<const Frame> frames) = 0;
    virtual bool is_done(Ticket ticket) const = 0;

    // The frames played since the last reset.
    virtual std::uint64_t position() const = 0;

    virtual void set_playing(bool playing) = 0;

    // Drops what is queued: every ticket is done.
    virtual void reset() = 0;

    // What the open report calls it: "SDL audio open" and the like.
    virtual const char* description() const = 0;
};

// Gives a paused device, or null. The device calls `on_done`, on a thread of its own, when it has
// finished buffers.
using DeviceOpener = std::function<std::unique_ptr<Device>(std::uint32_t sample_rate,
                                                           std::function<void()> on_done)>;

}  // namespace ks::audio
