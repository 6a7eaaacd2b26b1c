// Sound output: the program appends buffers of 16-bit samples and takes them back once played.
#pragma once

#include <nn/os.h>
#include <nn/result.h>
#include <stddef.h>
#include <stdint.h>

namespace nn::audio {

struct AudioOut {
    uint64_t opaque[8];
};

struct AudioOutBuffer {
    uint64_t opaque[5];
};

// 0 asks for the default: 48000 Hz, stereo.
struct AudioOutParameter {
    int32_t sampleRate;
    uint16_t channelCount;
    uint16_t reserved;
};

enum AudioOutState { AudioOutState_Started, AudioOutState_Stopped };
enum SampleFormat { SampleFormat_PcmInt16 = 2 };

void InitializeAudioOutParameter(AudioOutParameter* parameter);

// `released` is signalled when buffers have come back.
Result OpenDefaultAudioOut(AudioOut* out, os::SystemEvent* released,
                           const AudioOutParameter& parameter);
Result OpenDefaultAudioOut(AudioOut* out, const AudioOutParameter& parameter);
Result StartAudioOut(AudioOut* out);
void StopAudioOut(AudioOut* out);
void CloseAudioOut(AudioOut* out);

AudioOutState GetAudioOutState(const AudioOut* out);
int GetAudioOutChannelCount(const AudioOut* out);
int GetAudioOutSampleRate(const AudioOut* out);
SampleFormat GetAudioOutSampleFormat(const AudioOut* out);
const char* GetAudioOutName(const AudioOut* out);

void SetAudioOutBufferInfo(AudioOutBuffer* buffer, void* data, size_t buffer_size,
                           size_t data_size);
void* GetAudioOutBufferDataPointer(const AudioOutBuffer* buffer);
size_t GetAudioOutBufferDataSize(const AudioOutBuffer* buffer);

bool AppendAudioOutBuffer(AudioOut* out, AudioOutBuffer* buffer);

// Null when none has come back.
AudioOutBuffer* GetReleasedAudioOutBuffer(AudioOut* out);

struct AudioDeviceName {
    char name[256];
};

Result AcquireAudioDeviceNotificationForOutput(os::SystemEvent* changed);
void GetActiveAudioDeviceName(AudioDeviceName* name);
int ListAudioDeviceName(AudioDeviceName* names, int count);
void SetAudioDeviceOutputVolume(const AudioDeviceName* device, float volume);

}  // namespace nn::audio
