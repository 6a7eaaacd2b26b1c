// The files in which sound can be examined afterwards: a WAV recording of the first output that is
// opened, and a hash of each buffer of output 0.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <span>

#include "services/audio/samples.h"
#include "services/audio/settings.h"

namespace ks::audio {

class Recordings {
public:
    explicit Recordings(const Settings& settings);

    void opened(int output, std::uint32_t sample_rate);
    void appended(int output, ByteView pcm, std::span<const Frame> frames, unsigned peak);

    // Makes both files complete as they stand, since the host may end at any moment.
    void flush();

private:
    std::optional<Path> wav_path_;
    std::ofstream wav_;
    std::optional<int> recorded_output_;
    std::uint32_t sample_rate_ = 0;
    std::uint64_t frames_recorded_ = 0;

    std::ofstream hashes_;
    std::uint64_t buffers_hashed_ = 0;
};

}  // namespace ks::audio
