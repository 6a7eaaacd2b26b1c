/*
 * Turns the game's 16-bit stereo or six-channel samples into stereo frames with gain applied, and
 * offers the peak measurement and test tone used on the result.
 */
#include "services/audio/samples.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ks::audio {
namespace {

struct SurroundFrame {
    std::int16_t front_left, front_right, centre, low_frequency, side_left, side_right;
};

// Clamped first, because converting a float outside the range of the integer is undefined.
std::int16_t saturated(float sample) { return std::clamp<float>(sample, INT16_MIN, INT16_MAX); }

Frame scaled(float left, float right, float gain) {
    return {saturated(left * gain), saturated(right * gain)};
}

Frame to_stereo(Frame in, float gain) { return scaled(in.left, in.right, gain); }

Frame to_stereo(SurroundFrame in, float gain) {
    constexpr float minus_3_db = 0.707f;
    constexpr float minus_12_db = 0.251f;
    // Full scale on every channel sums to about 2.665 times the range. Gain is applied before
    // clamping, so a gain of 0.25 brings that back to 21831 without clipping.
    const float middle = minus_3_db * in.centre + minus_12_db * in.low_frequency;
    return scaled(in.front_left + middle + minus_3_db * in.side_left,
                  in.front_right + middle + minus_3_db * in.side_right, gain);
}

template <class Source>
void convert_from(ByteView pcm, float gain, std::vector<Frame>& frames) {
    // A partial frame at the end is dropped: 100 bytes of six channels give 8 frames.
    frames.resize(pcm.size() / sizeof(Source));
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = to_stereo(load<Source>(&pcm[i * sizeof(Source)]), gain);
}

}  // namespace

void convert(ByteView pcm, int channels, float gain, std::vector<Frame>& frames) {
    if (channels == surround_channels)
        convert_from<SurroundFrame>(pcm, gain, frames);
    else
        convert_from<Frame>(pcm, gain, frames);
}

unsigned peak_of(std::span<const Frame> frames) {
    // An int, since the magnitude of -32768 does not fit in 16 bits.
    int peak = 0;
    for (const Frame frame : frames)
        peak = std::max({peak, std::abs(frame.left), std::abs(frame.right)});
    return peak;
}

void add_test_tone(std::span<Frame> frames, std::uint64_t first, std::uint32_t sample_rate) {
    constexpr double amplitude = 3000;
    constexpr double pitch = 440;
    for (Frame& frame : frames) {
        // Counting frames across buffers keeps the wave continuous where one ends and the next
        // begins.
        const int tone = amplitude * std::sin(2 * std::numbers::pi * pitch * first++ / sample_rate);
        frame = {saturated(frame.left + tone), saturated(frame.right + tone)};
    }
}

}  // namespace ks::audio
