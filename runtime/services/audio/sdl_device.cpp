/*
 * Queues the game's buffers for an SDL stream and tells the owner when they have gone out. A write
 * adds a span to a ring; SDL's request callback takes as many frames as SDL wants from the oldest
 * spans, then publishes how many buffers are finished. Writing, feeding and resetting all happen
 * under the stream's own lock. The openers wrap this in a factory that answers null when no device
 * opens, and a separate thread polls the default device's name to report a change.
 */
#include "services/audio/sdl_device.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "core/trace.h"
#include "display/sdl.h"
#include "platform/clock.h"

namespace ks::audio {
namespace {

using core::buffered_printf;
using platform::Clock;

// An SDL stream, which is also the lock that SDL holds around the stream's callback. A lock of our
// own would be taken inside SDL's there, and outside it everywhere else.
class Stream {
public:
    // The stream comes from SDL_OpenAudioDeviceStream, which ties the device to it: destroying the
    // stream closes the device too.
    explicit Stream(SDL_AudioStream* stream) : stream_(stream, SDL_DestroyAudioStream) {}

    SDL_AudioStream* get() const { return stream_.get(); }
    void lock() const { SDL_LockAudioStream(get()); }
    void unlock() const { SDL_UnlockAudioStream(get()); }

private:
    std::unique_ptr<SDL_AudioStream, void (*)(SDL_AudioStream*)> stream_;
};

// Gives SDL only what it asks for, so that a buffer is done when it goes out and not before.
class SdlDevice final : public Device {
public:
    SdlDevice(Stream stream, std::chrono::milliseconds step, std::function<void()> on_done)
        : step_(step), on_done_(std::move(on_done)), stream_(std::move(stream)) {
        // SDL holds the stream's lock during this call, so feed takes none itself. The clamp keeps
        // a negative amount from turning into a huge unsigned one.
        const auto on_request = [](void* self, SDL_AudioStream* stream, int bytes, int) {
            static_cast<SdlDevice*>(self)->feed(stream, std::max(bytes, 0));
        };
        // Set once every member is built, as the callback reaches them through `this`; the object
        // must stay at its address from here on.
        SDL_SetAudioStreamGetCallback(stream_.get(), on_request, this);
    }

    std::expected<Ticket, Error> write(std::span<const Frame> frames) override {
        const std::scoped_lock lock(stream_);
        // Tickets pushed but not wholly fed. With pushed_ at 300 and fed_ at 44 the difference is
        // 256: ticket 300 would take slot 44, whose buffer is still waiting.
        if (pushed_ - fed_ == queue_.size())
            return std::unexpected(Error::queue_full);
        // Only the span is kept, so the caller's frames must stay in place and unchanged until the
        // ticket is done.
        queue_[pushed_ % queue_.size()] = frames;
        return pushed_++;
    }

    bool is_done(Ticket ticket) const override { return ticket < done_; }

    std::uint64_t position() const override {
        const std::scoped_lock lock(stream_);
        // Frames handed over, less those SDL still holds: 4800 fed with 3840 bytes waiting, at 4
        // bytes a frame, gives 4800 - 960 = 3840. An error from SDL (-1) counts as nothing
        // waiting.
        const std::uint64_t waiting =
            std::max(SDL_GetAudioStreamQueued(stream_.get()), 0) / sizeof(Frame);
        return frames_fed_ - std::min(waiting, frames_fed_);
    }

    void set_playing(bool playing) override {
        (playing ? SDL_ResumeAudioStreamDevice : SDL_PauseAudioStreamDevice)(stream_.get());
    }

    void reset() override {
        const std::scoped_lock lock(stream_);
        // Drops the waiting spans by counting them as fed and done, without calling on_done_.
        // Ticket numbers run on, while the position starts again from zero.
        done_ = fed_ = pushed_;
        frames_fed_ = 0;
        SDL_ClearAudioStream(stream_.get());
    }

    const char* description() const override { return "SDL audio open"; }

private:
    // Takes frames across buffers until the request is met or the ring is empty. For 1000 wanted
    // frames with 600 left in the first buffer and 800 in the next, it puts 600, moves on, puts
    // 400 and leaves 400 in that slot for the next request.
    void feed(SDL_AudioStream* stream, std::size_t bytes) {
        std::size_t wanted = divide_up(bytes, sizeof(Frame));
        while (wanted != 0 && fed_ != pushed_) {
            std::span<const Frame>& rest = queue_[fed_ % queue_.size()];
            const std::size_t count = std::min(wanted, rest.size());
            SDL_PutAudioStreamData(stream, rest.data(), count * sizeof(Frame));
            rest = rest.subspan(count);
            wanted -= count;
            frames_fed_ += count;
            fed_ += rest.empty();
        }
        mark_done();
    }

    // Publishes fed_ at most once per step_, so a larger step makes buffers finish in batches.
    // With 20 ms, a buffer used up 5 ms after the last marking is done only at the first request
    // from 20 ms on.
    void mark_done() {
        const Clock::time_point now = Clock::now();
        if (now < next_marking_)
            return;
        next_marking_ = now + step_;
        // The exchange returns the old count, so on_done_ runs only when that differs. It runs
        // inside SDL's callback with the stream locked, and must not wait for a thread that wants
        // this lock.
        if (done_.exchange(fed_) != fed_)
            on_done_();
    }

    const std::chrono::milliseconds step_;
    const std::function<void()> on_done_;

    std::array<std::span<const Frame>, 256> queue_;  // what is left of each buffer
    // These count buffers since the start and are never wrapped; only the slot is a remainder.
    // done_ <= fed_ <= pushed_ holds throughout.
    Ticket pushed_ = 0;
    Ticket fed_ = 0;
    // Atomic because is_done reads it without the stream's lock.
    std::atomic<Ticket> done_ = 0;
    std::uint64_t frames_fed_ = 0;
    Clock::time_point next_marking_;

    Stream stream_;  // last, so that the callbacks end first
};

std::vector<SDL_AudioDeviceID> playback_devices() {
    int count = 0;
    const std::unique_ptr<SDL_AudioDeviceID, void (*)(void*)> list(
        SDL_GetAudioPlaybackDevices(&count), SDL_free);
    return {list.get(), list.get() + count};
}

void list_devices() {
    constexpr std::size_t most_listed = 16;
    const std::vector devices = playback_devices();
    std::string line = core::string_printf("nn::audio: %u output devices:", devices.size());
    // The line gives the full count but names no more than the first sixteen.
    for (std::size_t i = 0; i < std::min(devices.size(), most_listed); ++i)
        line += core::string_printf(" %u \"%s\"", i, SDL_GetAudioDeviceName(devices[i]));
    core::console_write(line + "\n");
}

Result<Stream> open_stream(std::uint32_t sample_rate, int volume) {
    KS_TRY(about("SDL audio cannot start", display::start_sdl(SDL_INIT_AUDIO)));
    static std::once_flag listed;
    // Comes after SDL's start, which the listing needs. A failed start returns earlier and leaves
    // the listing to a later try.
    std::call_once(listed, list_devices);

    const SDL_AudioSpec format{SDL_AUDIO_S16LE, stereo_channels, static_cast<int>(sample_rate)};
    // SDL opens such a stream paused. It has no callback yet: SdlDevice sets its own when it takes
    // the stream over.
    Stream stream(
        SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &format, nullptr, nullptr));
    if (!stream.get())
        return fail("no SDL playback device: {}", SDL_GetError());
    buffered_printf("nn::audio: SDL audio %s, %d Hz, %d channels\n", SDL_GetCurrentAudioDriver(),
                    format.freq, format.channels);

    // The cast makes this a float division: volume 25 becomes a gain of 0.25, where whole numbers
    // would give 0.
    SDL_SetAudioStreamGain(stream.get(), static_cast<float>(volume) / full_volume);
    report_host_volume(volume);
    return stream;
}

}  // namespace

Result<std::unique_ptr<Device>> open_sdl_device(const Settings& settings, std::uint32_t sample_rate,
                                                std::function<void()> on_done) {
    Stream stream = KS_TRY(open_stream(sample_rate, settings.volume));
    return std::make_unique<SdlDevice>(std::move(stream), settings.step, std::move(on_done));
}

DeviceOpener sdl_device_opener(const Settings& settings) {
    // Holds a copy of the settings, so the opener may outlive the caller's.
    return [=](std::uint32_t rate, std::function<void()> on_done) -> std::unique_ptr<Device> {
        Result<std::unique_ptr<Device>> device = open_sdl_device(settings, rate, on_done);
        if (device)
            return *std::move(device);
        buffered_printf("nn::audio: %s\nnn::audio: no sound, buffers are released by the clock\n",
                        device.error());
        return nullptr;
    };
}

DefaultDeviceProbe sdl_default_device_probe() {
    // Closed with the process: a device that follows the default, paused, with nothing bound.
    static const Result<SDL_AudioDeviceID> follower = []() -> Result<SDL_AudioDeviceID> {
        KS_TRY(about("SDL audio cannot start", display::start_sdl(SDL_INIT_AUDIO)));
        const SDL_AudioDeviceID device =
            SDL_OpenAudioDevice(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, nullptr);
        if (device == 0)
            return fail("no SDL playback device: {}", SDL_GetError());
        SDL_PauseAudioDevice(device);
        return device;
    }();
    if (!follower) {
        buffered_printf(
            "nn::audio: the device notification is not available (%s): "
            "output device changes are not reported\n",
            follower.error());
        // A probe that never knows: DeviceWatch::check then returns early each time and reports
        // nothing.
        return [] { return std::nullopt; };
    }
    // The id stays the same while SDL moves the device, so the name is asked for anew each time.
    return []() -> std::optional<std::string> {
        const char* name = SDL_GetAudioDeviceName(*follower);
        return name ? std::optional<std::string>(name) : std::nullopt;
    };
}

// The first probe runs here, before the thread starts, so the device in use at the start is not
// taken for a change.
DeviceWatch::DeviceWatch(std::function<void()> on_change, DefaultDeviceProbe probe,
                         std::chrono::milliseconds interval)
    : on_change_(std::move(on_change)),
      probe_(std::move(probe)),
      interval_(interval),
      last_(probe_()),
      thread_([this](std::stop_token stop) { watch(stop); }) {}

// The jthread requests a stop, which ends the wait in watch at once, and then joins.
DeviceWatch::~DeviceWatch() = default;

void DeviceWatch::check() {
    const std::optional<std::string> now = probe_();
    {
        const std::scoped_lock lock(mutex_);
        // An unknown name leaves last_ alone: A, unknown, B is reported as one change from A to B,
        // and A, unknown, A as none. A first known name is stored without a report.
        if (!now || now == last_)
            return;
        const bool was_known = last_.has_value();
        last_ = now;
        if (!was_known)
            return;
    }
    buffered_printf(
        "nn::audio: the default output device changed to \"%s\": device notification "
        "signalled\n",
        *now);
    // Called with mutex_ released, so that the callback may itself call check.
    on_change_();
}

void DeviceWatch::watch(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex_);
            // The predicate is never true, so a stray wake-up does not cut the interval short;
            // only the time or a stop ends it.
            woken_.wait_for(lock, stop, interval_, [] { return false; });
        }
        if (!stop.stop_requested())
            check();
    }
    // SDL keeps the device names it hands this thread in the thread's own storage, which only its
    // own threads give back by themselves.
    SDL_CleanupTLS();
}

}  // namespace ks::audio
