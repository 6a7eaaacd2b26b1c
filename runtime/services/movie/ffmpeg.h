// FFmpeg's headers, and owners for its objects.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ks::movie {

// Lets unique_ptr release each FFmpeg type with its matching function. Most of these take the
// address of a pointer in order to null it, which here is the parameter's own copy.
struct FfmpegDeleter {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
    void operator()(SwrContext* resampler) const { swr_free(&resampler); }
    void operator()(AVIOContext* reader) const {
        // avio_context_free() leaves the buffer alone, and FFmpeg may have replaced the one first
        // given, so the context's current pointer is freed.
        av_freep(&reader->buffer);
        avio_context_free(&reader);
    }
};

template <class T>
using Owned = std::unique_ptr<T, FfmpegDeleter>;

}  // namespace ks::movie
