// The game's 16-bit samples, turned into the stereo frames that the host plays.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/bytes.h"

namespace ks::audio {

constexpr int stereo_channels = 2;
constexpr int surround_channels = 6;

// What the game sends.
struct Format {
    std::uint32_t sample_rate = 48000;
    int channels = stereo_channels;
};

struct Frame {
    std::int16_t left, right;

    bool operator==(const Frame&) const = default;
};

// Replaces `frames` with the whole frames of `pcm`, mixed down and scaled by `gain`.
void convert(ByteView pcm, int channels, float gain, std::vector<Frame>& frames);

// The largest absolute sample.
unsigned peak_of(std::span<const Frame> frames);

// Mixes in the test tone, from its frame number `first` on.
void add_test_tone(std::span<Frame> frames, std::uint64_t first, std::uint32_t sample_rate);

}  // namespace ks::audio
