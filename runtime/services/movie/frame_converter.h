// Turns the decoded frames of one track into the two formats that the game takes.
#pragma once

#include "base/bytes.h"
#include "services/movie/ffmpeg.h"

namespace ks::movie {

class FrameConverter {
public:
    // Zeros if the picture cannot be converted.
    Bytes to_nv12(const AVFrame& picture);

    // Interleaved, with the frame's own channels and rate; empty if it cannot be converted.
    Bytes to_pcm16(const AVFrame& sound);

private:
    Owned<AVFrame> resample(const AVFrame& sound);

    Owned<SwsContext> scaler_;
    Owned<SwrContext> resampler_{swr_alloc()};
};

}  // namespace ks::movie
