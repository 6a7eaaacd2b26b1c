/*
 * Plays frames through waveOut with a ring of headers. A write prepares the header in the ticket's
 * slot and hands it to the device, which later flags it done and signals an event; a thread
 * waiting on that event calls on_done_. Finished headers are unprepared by the next write or
 * reset, not when they finish. Tickets below unprepared_ are therefore done, and those from there
 * to pushed_ are judged by their flags.
 */
#include "services/audio/windows/wave_out.h"

#include <mmddk.h>

#include "base/windows/system_error.h"
#include "core/trace.h"

namespace ks::audio {
namespace {

// The driver changes the flags from outside this code, so they are read atomically. The cast is
// there because atomic_ref wants a non-const object; nothing is written.
DWORD flags_of(const WAVEHDR& header) {
    return std::atomic_ref(const_cast<DWORD&>(header.dwFlags)).load(std::memory_order_acquire);
}

}  // namespace

WaveOut::WaveOut(std::function<void()> on_done, HANDLE played)
    : on_done_(std::move(on_done)), played_(played) {}

std::expected<std::unique_ptr<WaveOut>, MMRESULT> WaveOut::open(std::uint32_t sample_rate,
                                                                std::function<void()> on_done) {
    // Resets itself and starts unsignalled. Buffers that finish close together can share one
    // signal, so on_done_ means one or more, not exactly one.
    const HANDLE played = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!played)
        return std::unexpected(MMSYSERR_NOMEM);
    // Owns the event from here on, so each failing return below cleans up through the destructor.
    std::unique_ptr<WaveOut> device(new WaveOut(std::move(on_done), played));

    // A frame is two 16-bit samples, 4 bytes, so 48000 Hz makes 192000 bytes a second.
    WAVEFORMATEX format{.wFormatTag = WAVE_FORMAT_PCM,
                        .nChannels = stereo_channels,
                        .nSamplesPerSec = sample_rate,
                        .nAvgBytesPerSec = sample_rate * static_cast<DWORD>(sizeof(Frame)),
                        .nBlockAlign = sizeof(Frame),
                        .wBitsPerSample = 16};
    if (const MMRESULT failure =
            waveOutOpen(&device->device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(played),
                        0, CALLBACK_EVENT);
        failure != MMSYSERR_NOERROR) {
        // Null is what the destructor tests before it resets and closes the device.
        device->device_ = nullptr;
        return std::unexpected(failure);
    }
    waveOutPause(device->device_);
    Result<platform::Thread> teller = platform::Thread::start(
        {.name = "audio device"}, [&self = *device] { self.tell_of_played(); });
    if (!teller)
        return std::unexpected(MMSYSERR_NOMEM);
    device->teller_ = std::move(*teller);
    return device;
}

WaveOut::~WaveOut() {
    if (device_) {
        // waveOutClose refuses while buffers are still queued, so they are taken back first.
        reset();
        waveOutClose(device_);
    }
    // Set before the signal, so that the thread finds it when it wakes. Until the join, on_done_
    // may still be called. The event is closed last because the thread waits on it.
    closing_ = true;
    SetEvent(played_);
    if (teller_.id() != 0)
        teller_.join();
    CloseHandle(played_);
}

void WaveOut::tell_of_played() {
    while (WaitForSingleObject(played_, INFINITE) == WAIT_OBJECT_0 && !closing_)
        on_done_();
}

// Stops at the first header still playing, which keeps the unprepared tickets one unbroken run.
// Needs mutex_ held.
void WaveOut::unprepare_played() {
    Ticket next = unprepared_;
    for (; next != pushed_; ++next) {
        WAVEHDR& header = headers_[next % headers_.size()];
        if ((flags_of(header) & WHDR_DONE) == 0)
            break;
        waveOutUnprepareHeader(device_, &header, sizeof header);
    }
    unprepared_ = next;
}

std::expected<Device::Ticket, Device::Error> WaveOut::write(std::span<const Frame> frames) {
    const std::scoped_lock lock(mutex_);
    unprepare_played();
    // Each slot belongs to one ticket until that one is unprepared; a header the device still
    // holds must not be overwritten.
    if (pushed_ - unprepared_ == headers_.size())
        return std::unexpected(Error::queue_full);
    WAVEHDR& header = headers_[pushed_ % headers_.size()];
    // Clears the old WHDR_DONE along with the rest. The device reads the frames in place, so they
    // must stay until the ticket is done.
    header = {.lpData = reinterpret_cast<LPSTR>(const_cast<Frame*>(frames.data())),
              .dwBufferLength = static_cast<DWORD>(frames.size_bytes())};
    if (const MMRESULT failure = waveOutPrepareHeader(device_, &header, sizeof header))
        return std::unexpected(static_cast<Error>(failure));
    if (const MMRESULT failure = waveOutWrite(device_, &header, sizeof header)) {
        // pushed_ has not moved, so the next write uses this slot again. The waveOut code travels
        // unchanged inside Error.
        waveOutUnprepareHeader(device_, &header, sizeof header);
        return std::unexpected(static_cast<Error>(failure));
    }
    return pushed_++;
}

// A header that is done stays so until it is written again, which takes a later ticket.
bool WaveOut::is_done(Ticket ticket) const {
    // A quick answer without the lock. The test is repeated under it because a write may have
    // unprepared the ticket meanwhile and reused its slot, whose flags would then speak for a
    // later ticket.
    if (ticket < unprepared_)
        return true;
    const std::scoped_lock lock(mutex_);
    return ticket < pushed_ && (ticket < unprepared_ ||
                                (flags_of(headers_[ticket % headers_.size()]) & WHDR_DONE) != 0);
}

std::uint64_t WaveOut::position() const {
    MMTIME time{.wType = TIME_SAMPLES};
    if (waveOutGetPosition(device_, &time, sizeof time) != MMSYSERR_NOERROR)
        return 0;
    // The driver may answer in another unit than the one asked for: 19200 bytes are 4800 frames.
    return time.wType == TIME_BYTES ? time.u.cb / sizeof(Frame) : time.u.sample;
}

void WaveOut::set_playing(bool playing) { (playing ? waveOutRestart : waveOutPause)(device_); }

// The device marks every header it holds done, and starts counting its position again.
void WaveOut::reset() {
    const std::scoped_lock lock(mutex_);
    waveOutReset(device_);
    // After the reset the headers are done, so this frees the whole ring.
    unprepare_played();
}

void WaveOut::set_volume(int percent) {
    // The low word is the left channel and the high word the right. 50 percent gives 50 * 65535 /
    // 100 = 32767, or 0x7FFF7FFF for both.
    const DWORD level = std::clamp(percent, 0, 100) * 0xFFFF / 100;
    waveOutSetVolume(device_, level | level << 16);
}

void list_wave_devices() {
    constexpr UINT most_listed = 16;
    const UINT count = waveOutGetNumDevs();
    // WAVE_MAPPER stands for no known preference and prints as -1.
    DWORD preferred = WAVE_MAPPER, status = 0;
    if (waveOutMessage(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(WAVE_MAPPER)),
                       DRVM_MAPPER_PREFERRED_GET, reinterpret_cast<DWORD_PTR>(&preferred),
                       reinterpret_cast<DWORD_PTR>(&status)) != MMSYSERR_NOERROR)
        preferred = WAVE_MAPPER;
    std::string line = core::string_printf(
        "nn::audio: %u output devices, Windows prefers %d:", count, static_cast<int>(preferred));
    for (UINT device = 0; device < std::min(count, most_listed); ++device) {
        WAVEOUTCAPSW capabilities{};
        // A device that does not give its capabilities is left out; the others keep their own
        // numbers.
        if (waveOutGetDevCapsW(device, &capabilities, sizeof capabilities) == MMSYSERR_NOERROR)
            line +=
                core::string_printf(" %u \"%s\"", device, ks::windows::utf8(capabilities.szPname));
    }
    core::buffered_printf("%s\n", line);
}

}  // namespace ks::audio
