// Sound. A worker thread mixes what is ringing and keeps the audio output fed; the game only posts
// requests to its message queue.
#pragma once

#include <nn/audio.h>

#include <array>
#include <atomic>
#include <vector>

#include "sample/game/program/audience.h"
#include "sample/game/romfs.h"
#include "sample/game/rules/world.h"

namespace afterglow {

class Speaker : public Audience {
public:
    Speaker();
    Speaker(const Speaker&) = delete;
    ~Speaker() override;

    void hear(const Event& event) override;

private:
    static constexpr int frames_per_buffer = 480, buffer_count = 4;

    struct Frame {
        std::int16_t left, right;
    };
    // Fits one message.
    struct Request {
        std::uint16_t sound, semitones;
        float pan;  // 0 is left and 1 right
    };
    struct Voice {
        std::span<const std::int16_t> samples;
        float pan, step, position = 0;

        bool has_ended() const { return position + 1 >= samples.size(); }
        float next_sample();
    };

    void run();
    void take_request();
    void fill(nn::audio::AudioOutBuffer* buffer);

    std::array<std::vector<std::int16_t>, std::size(sound_names)> sounds_;
    std::vector<Voice> voices_;  // the worker's own

    nn::audio::AudioOut output_;
    nn::os::SystemEvent buffer_released_;
    nn::audio::AudioOutBuffer buffers_[buffer_count];
    Frame frames_[buffer_count][frames_per_buffer];

    nn::os::MessageQueueType requests_;
    std::uintptr_t request_slots_[16];
    nn::os::ThreadType worker_;
    std::atomic<bool> running_ = false;
};

}  // namespace afterglow
