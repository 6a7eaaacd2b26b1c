/*
 * Writes a hash line for each buffer of output 0 and records the converted frames of one output as
 * WAV. The WAV header is written on opening and rewritten by flush, so the file can be played
 * while recording goes on.
 */
#include "services/audio/recordings.h"

#include "base/fnv.h"
#include "core/printf.h"

namespace ks::audio {
namespace {

// Checked before a buffer is written, so the last one may run past the limit: 1440000 frames at
// 48000 Hz.
constexpr std::uint64_t longest_recording_seconds = 30;

// Written to the file byte for byte, so the order and sizes of the fields are the format; the
// assertion below rules out padding.
struct WavHeader {
    char riff[4] = {'R', 'I', 'F', 'F'};
    std::uint32_t riff_size;
    char wave[8] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    std::uint32_t format_size = 16;
    std::uint16_t pcm_format = 1;
    std::uint16_t channels = stereo_channels;
    std::uint32_t sample_rate;
    std::uint32_t bytes_per_second;
    std::uint16_t block_size = sizeof(Frame);
    std::uint16_t bits_per_sample = 16;
    char data[4] = {'d', 'a', 't', 'a'};
    std::uint32_t data_size;
};
static_assert(sizeof(WavHeader) == 44);

WavHeader wav_header(std::uint32_t sample_rate, std::uint32_t frames) {
    constexpr std::uint32_t frame_size = sizeof(Frame);
    // The RIFF size leaves out the first 8 bytes: 44 - 8 = 36, plus the samples.
    constexpr std::uint32_t rest_of_header = sizeof(WavHeader) - offsetof(WavHeader, wave);
    return {.riff_size = rest_of_header + frames * frame_size,
            .sample_rate = sample_rate,
            .bytes_per_second = sample_rate * frame_size,
            .data_size = frames * frame_size};
}

}  // namespace

Recordings::Recordings(const Settings& settings) : wav_path_(settings.wav_file) {
    if (settings.hash_file)
        hashes_.open(*settings.hash_file);
}

void Recordings::opened(int output, std::uint32_t sample_rate) {
    if (!wav_path_ || wav_.is_open())
        return;
    wav_.open(*wav_path_, std::ios::binary);
    recorded_output_ = output;
    sample_rate_ = sample_rate;
    // Puts a header in place first, so that the samples follow it.
    flush();
}

void Recordings::appended(int output, ByteView pcm, std::span<const Frame> frames, unsigned peak) {
    if (output == 0 && hashes_.is_open()) {
        constexpr std::uint64_t lines_per_flush = 64;
        // The hash covers the game's own bytes, before gain and mixing, while the peak is taken
        // after them.
        hashes_ << core::string_printf("%llu %u %u %016llx\n", buffers_hashed_, frames.size(), peak,
                                       fnv1a(pcm));
        if (++buffers_hashed_ % lines_per_flush == 0)
            hashes_.flush();
    }
    if (output == recorded_output_ && frames_recorded_ < sample_rate_ * longest_recording_seconds) {
        wav_.write(reinterpret_cast<const char*>(frames.data()), frames.size_bytes());
        frames_recorded_ += frames.size();
    }
}

void Recordings::flush() {
    hashes_.flush();
    if (!wav_.is_open())
        return;
    wav_.seekp(0) << record_bytes(wav_header(sample_rate_, frames_recorded_)).text();
    // Without going back to the end, the next samples would overwrite the start of the recording.
    wav_.seekp(0, std::ios::end).flush();
}

}  // namespace ks::audio
