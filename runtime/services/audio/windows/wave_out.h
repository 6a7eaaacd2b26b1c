// The system's own playback device: waveOut on the wave mapper, which follows the default device.
#pragma once

#include <array>
#include <atomic>
#include <expected>
#include <mutex>

#include "platform/thread.h"
#include "services/audio/device.h"
#include "services/audio/windows/win32.h"

namespace ks::audio {

class WaveOut final : public Device {
public:
    // Paused, 16-bit stereo. The failure is waveOut's own number.
    static std::expected<std::unique_ptr<WaveOut>, MMRESULT> open(std::uint32_t sample_rate,
                                                                  std::function<void()> on_done);
    WaveOut(const WaveOut&) = delete;
    ~WaveOut() override;

    std::expected<Ticket, Error> write(std::span<const Frame> frames) override;
    bool is_done(Ticket ticket) const override;
    std::uint64_t position() const override;
    void set_playing(bool playing) override;
    void reset() override;
    const char* description() const override { return "waveOut device open"; }

    // Of both channels, 0 to 100.
    void set_volume(int percent);

private:
    WaveOut(std::function<void()> on_done, HANDLE played);

    // With the lock held: gives back the headers that have been played, in order.
    void unprepare_played();
    void tell_of_played();

    const std::function<void()> on_done_;
    HWAVEOUT device_ = nullptr;
    const HANDLE played_;  // the device sets it as it finishes a header
    std::atomic<bool> closing_ = false;

    mutable std::mutex mutex_;  // guards the headers and the count of pushed ones
    std::array<WAVEHDR, 256> headers_{};
    Ticket pushed_ = 0;
    std::atomic<Ticket> unprepared_ = 0;

    platform::Thread teller_;  // last, so that it ends first
};

// The devices of the machine and which one the wave mapper prefers, for the first open's report.
void list_wave_devices();

}  // namespace ks::audio
