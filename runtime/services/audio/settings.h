// The switches of sound output and of the Opus decoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/files.h"

namespace ks::audio {

constexpr int full_volume = 100;

struct Settings {
    bool mute = false;                        // KS_AUDIO_MUTE: no device at all
    bool sdl = false;                         // KS_AUDIO_SDL: SDL's stream before the system's
    bool six_channels = false;                // KS_AUDIO_CHANNELS=6
    int volume = full_volume;                 // KS_VOLUME
    std::uint32_t lead_limit = 16;            // KS_AUDIO_LEAD, in buffers
    std::chrono::milliseconds step{};         // KS_AUDIO_STEP_MS: imitates a coarse device
    bool test_tone = false;                   // KS_AUDIO_TONE
    bool log_every_second = false;            // KS_AUDIO_LOG
    std::optional<Path> wav_file;             // KS_WAV
    std::optional<Path> hash_file;            // KS_AUDIO_HASH
    std::optional<std::string> opus_library;  // KS_OPUS_DLL

    // A copy of the host under another name is taken for a test copy, and is silent by default.
    static Settings from_environment(const Path& program);
};

// The line that tells what a device was given; a test copy is told how to hear it.
void report_host_volume(int volume);

}  // namespace ks::audio
