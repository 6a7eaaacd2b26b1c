// The Opus decoder. The host supplies its virtual table, so use it through a pointer that the
// compiler cannot see through: the methods are not imports.
#pragma once

#include <nn/result.h>
#include <stddef.h>
#include <stdint.h>

namespace nn::codec {

class HardwareOpusDecoder {
public:
    explicit HardwareOpusDecoder(int options = 0);
    virtual ~HardwareOpusDecoder();

    virtual size_t GetWorkBufferSize(int sample_rate, int channels) const;
    virtual bool IsInitialized() const;
    virtual Result Initialize(int sample_rate, int channels, void* work_buffer, size_t size);
    virtual void Finalize();
    virtual int GetSampleRate() const;
    virtual int GetChannelCount() const;
    virtual void Reset();

    // Decodes the first packet of `input`: its size (32 bits, big-endian), four more bytes, and
    // that much Opus data.
    virtual Result DecodeInterleaved(int* consumed, int* frames, int16_t* pcm, size_t pcm_size,
                                     const void* input, size_t input_size);

private:
    [[maybe_unused]] uint64_t opaque_[2];
};

}  // namespace nn::codec
