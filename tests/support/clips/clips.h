// Small movies made by the ffmpeg program, and what that program decodes them to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace ks::test {

struct ClipRecipe {
    std::string name = "clip.webm";
    std::string size = "33x19";
    std::string codecs = "-c:v libvpx -c:a libvorbis";  // ffmpeg's output options
    std::string seconds = "1.6";
};

struct DecodedTrack {
    std::vector<std::int64_t> times;  // in microseconds
    std::string bytes;                // NV12 or 16-bit sound
};

// Track 0 has 25 pictures a second, every tenth a key frame; track 1 has stereo sound at 32 kHz.
class Clip {
public:
    explicit Clip(const ClipRecipe& recipe = {});

    const Path& path() const { return path_; }
    std::string contents() const { return must(read_text(path_)); }
    DecodedTrack decoded(int track) const;

private:
    Scratch folder_;
    Path path_;
};

}  // namespace ks::test
