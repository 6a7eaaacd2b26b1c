// Plays a counting pattern, refilling its buffers as they come back, and decodes an Opus packet.
#include <nn/audio.h>
#include <nn/codec.h>
#include <nn/init.h>
#include <stdio.h>

namespace {

using namespace nn::audio;

constexpr int buffer_samples = 2 * 500;
constexpr int pattern_samples = 80 * buffer_samples;

// Buffers may come back before they are played, and closing drops those.
constexpr int all_samples = pattern_samples + 32 * buffer_samples;

AudioOut out;
nn::os::SystemEvent released;
AudioOutBuffer buffers[4];
int16_t samples[4][buffer_samples];
int next_sample;

void refill(AudioOutBuffer* buffer) {
    auto* data = static_cast<int16_t*>(GetAudioOutBufferDataPointer(buffer));
    for (int i = 0; i < buffer_samples; ++i, ++next_sample)
        data[i] = next_sample < pattern_samples ? next_sample * 14 + 1 : 0;
    if (!AppendAudioOutBuffer(&out, buffer))
        printf("refused\n");
}

void play() {
    AudioOutParameter parameter;
    InitializeAudioOutParameter(&parameter);
    OpenDefaultAudioOut(&out, &released, parameter);
    printf("%s at %d Hz\n", GetAudioOutName(&out), GetAudioOutSampleRate(&out));
    for (int i = 0; i < 4; ++i) {
        SetAudioOutBufferInfo(&buffers[i], samples[i], sizeof samples[i], sizeof samples[i]);
        refill(&buffers[i]);
    }
    StartAudioOut(&out);
    while (next_sample < all_samples) {
        if (AudioOutBuffer* buffer = GetReleasedAudioOutBuffer(&out))
            refill(buffer);
        else
            released.Wait();
    }
    StopAudioOut(&out);
    CloseAudioOut(&out);
}

void decode() {
    auto* volatile decoder = new nn::codec::HardwareOpusDecoder;
    const size_t size = decoder->GetWorkBufferSize(48000, 2);
    decoder->Initialize(48000, 2, new char[size], size);

    // 10 ms of silence: a decoder without the library would answer with 20.
    const uint8_t packet[] = {0, 0, 0, 3, 0, 0, 0, 0, 0xF4, 0xFF, 0xFE};
    int consumed = 0, frames = 0;
    decoder->DecodeInterleaved(&consumed, &frames, samples[0], sizeof samples, packet,
                               sizeof packet);
    printf("%d bytes, %d frames\n", consumed, frames);
    delete decoder;
}

}  // namespace

extern "C" void nnMain() {
    play();
    decode();
}
