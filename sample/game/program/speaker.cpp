/*
 * Loads the sounds into memory and mixes those that ring on a worker thread, which keeps the audio
 * output's buffers filled. hear() packs an event into one message and posts it; the worker takes
 * it in fill(), makes a voice of it and adds that voice to each buffer until its samples run out.
 * The voices point into sounds_, so that must stay as the constructor left it.
 */
#include "sample/game/program/speaker.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "sample/game/program/files.h"

namespace afterglow {
namespace {

namespace audio = nn::audio;
namespace os = nn::os;

// A streak of bricks climbs the scale.
constexpr std::uint16_t streak_semitones[] = {0, 0, 2, 5, 7, 9, 12, 14, 17, 19, 21};
// Bounds the worker's sleep, so that it sees running_ cleared even when no buffer comes back.
constexpr auto longest_wait = nn::TimeSpan::FromMilliSeconds(50);

alignas(4096) std::uint8_t worker_stack[64 << 10];

std::vector<std::int16_t> load_sound(const char* name) {
    char path[64];
    std::snprintf(path, sizeof path, "rom:/sounds/%s.pcm", name);
    File file(path);
    std::vector<std::int16_t> samples(file.size() / sizeof(std::int16_t));
    for (std::int16_t& sample : samples)
        sample = file.take<std::int16_t>();
    return samples;
}

// Several voices can add up past 16 bits. A sum of 40000 is held at 32767.
std::int16_t clipped(float sample) { return std::clamp<float>(sample, INT16_MIN, INT16_MAX); }

}  // namespace

Speaker::Speaker() {
    std::ranges::transform(sound_names, sounds_.begin(), load_sound);
    os::InitializeMessageQueue(&requests_, request_slots_, std::size(request_slots_));

    audio::AudioOutParameter parameter;
    audio::InitializeAudioOutParameter(&parameter);
    parameter.sampleRate = sample_rate;
    // Set before the thread starts, or run() would leave its loop at once. If the output does not
    // open, it stays false and the destructor has no thread to wait for.
    running_ = audio::OpenDefaultAudioOut(&output_, &buffer_released_, parameter).IsSuccess();
    if (!running_)
        return;
    os::CreateThread(
        &worker_, [](void* speaker) { static_cast<Speaker*>(speaker)->run(); }, this, worker_stack,
        sizeof worker_stack, os::DefaultThreadPriority - 1);
    os::SetThreadName(&worker_, "Mixer");
    os::StartThread(&worker_);
}

Speaker::~Speaker() {
    if (running_.exchange(false)) {
        // The worker uses the output until it ends, so it is joined before the output closes.
        os::WaitThread(&worker_);
        os::DestroyThread(&worker_);
        audio::CloseAudioOut(&output_);
    }
    os::FinalizeMessageQueue(&requests_);
}

void Speaker::hear(const Event& event) {
    // The sixth brick of a streak sounds 12 semitones up; from the tenth on it stays at 21.
    const std::size_t streak = std::min<std::size_t>(event.streak, std::size(streak_semitones) - 1);
    const Request request = {std::uint16_t(event.kind), streak_semitones[streak],
                             event.where.x / screen_width};
    // Does not wait: when all 16 slots are taken the request is dropped, and the game's frame is
    // not held up.
    os::TrySendMessageQueue(&requests_, std::bit_cast<std::uintptr_t>(request));
}

void Speaker::run() {
    for (int index = 0; index < buffer_count; ++index) {
        audio::SetAudioOutBufferInfo(&buffers_[index], frames_[index], sizeof frames_[index],
                                     sizeof frames_[index]);
        // All four buffers are queued before the output starts: 4 * 480 frames, or 40 ms of sound.
        fill(&buffers_[index]);
    }
    audio::StartAudioOut(&output_);
    while (running_) {
        if (audio::AudioOutBuffer* buffer = audio::GetReleasedAudioOutBuffer(&output_))
            fill(buffer);
        else
            buffer_released_.TimedWait(longest_wait);
    }
    audio::StopAudioOut(&output_);
}

// One for each buffer: sounds of the same frame then follow each other, and do not add up to a
// bang.
void Speaker::take_request() {
    if (std::uintptr_t message; os::TryReceiveMessageQueue(&message, &requests_)) {
        const auto request = std::bit_cast<Request>(message);
        // 12 semitones give a step of 2, an octave higher and over in half the time.
        voices_.push_back(
            {sounds_[request.sound], request.pan, std::exp2(request.semitones / 12.f)});
    }
}

void Speaker::fill(audio::AudioOutBuffer* buffer) {
    take_request();
    auto* frames = static_cast<Frame*>(audio::GetAudioOutBufferDataPointer(buffer));
    for (Frame& frame : std::span(frames, frames_per_buffer)) {
        float left = 0, right = 0;
        for (Voice& voice : voices_) {
            const float sample = voice.next_sample();
            // At pan 0.5 both sides play in full. Off the middle only the far side fades: 0.25
            // gives left 1 and right 0.5.
            left += sample * std::min(2 - 2 * voice.pan, 1.f);
            right += sample * std::min(2 * voice.pan, 1.f);
        }
        frame = {clipped(left), clipped(right)};
    }
    std::erase_if(voices_, [](const Voice& voice) { return voice.has_ended(); });
    audio::AppendAudioOutBuffer(&output_, buffer);
}

float Speaker::Voice::next_sample() {
    if (has_ended())
        return 0;
    const std::size_t index = position;
    // Position 2.25 takes three quarters of sample 2 and one quarter of sample 3. has_ended() is
    // true from the last sample on, so index + 1 exists here.
    const float sample =
        samples[index] + (samples[index + 1] - samples[index]) * (position - index);
    position += step;
    return sample;
}

}  // namespace afterglow
