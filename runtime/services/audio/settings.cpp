/*
 * Builds the settings from environment variables, with a default for each one that is absent, and
 * words the line about the volume. Numbers out of range are moved to the nearest bound instead of
 * being refused.
 */
#include "services/audio/settings.h"

#include <algorithm>

#include "base/env.h"
#include "base/text.h"
#include "core/trace.h"
#include "services/audio/samples.h"

namespace ks::audio {
namespace {

// Clamps in 64 bits and narrows afterwards. For KS_VOLUME, 250 becomes 100 and -5 becomes 0.
int bounded(const char* name, int otherwise, int highest = INT32_MAX) {
    return std::clamp<std::int64_t>(env::integer(name).value_or(otherwise), 0, highest);
}

}  // namespace

Settings Settings::from_environment(const Path& program) {
    const std::string name = to_lower(program.filename().string());
    // The name is already in lower case, so Kestrel-Game.EXE matches as well. This decides only
    // the default volume: KS_VOLUME, when given, wins under either name.
    const bool is_the_game = name == "kestrel-game" || name == "kestrel-game.exe";
    return {
        .mute = env::is_set("KS_AUDIO_MUTE"),
        .sdl = env::is_set("KS_AUDIO_SDL"),
        .six_channels = env::integer("KS_AUDIO_CHANNELS") == surround_channels,
        .volume = bounded("KS_VOLUME", is_the_game ? full_volume : 0, full_volume),
        .lead_limit = static_cast<std::uint32_t>(bounded("KS_AUDIO_LEAD", Settings().lead_limit)),
        .step = std::chrono::milliseconds(bounded("KS_AUDIO_STEP_MS", 0)),
        .test_tone = env::is_set("KS_AUDIO_TONE"),
        .log_every_second = env::is_set("KS_AUDIO_LOG"),
        .wav_file = env::path("KS_WAV"),
        .hash_file = env::path("KS_AUDIO_HASH"),
        .opus_library = env::non_empty("KS_OPUS_DLL"),
    };
}

void report_host_volume(int volume) {
    core::buffered_printf("nn::audio: host volume %d%%%s\n", volume,
                          volume > 0 ? "" : " (test copy: silent; KS_VOLUME=<0..100> to change)");
}

}  // namespace ks::audio
