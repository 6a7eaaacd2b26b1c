/*
 * Converts decoded pictures to NV12 and decoded sound to 16-bit PCM, both tightly packed. The
 * scaler and resampler are kept between frames, since setting them up is costly, and are set up
 * anew when the shape of the frames changes. One converter should therefore serve one track.
 */
#include "services/movie/frame_converter.h"

#include <algorithm>

namespace ks::movie {

Bytes FrameConverter::to_nv12(const AVFrame& picture) {
    constexpr AVPixelFormat format = AV_PIX_FMT_NV12;
    constexpr int unpadded = 1;
    const int width = picture.width, height = picture.height;
    // For 1920x1080 this is 1920 * 1080 * 3 / 2 = 3110400 bytes. An error is negative and gives an
    // empty result.
    const int size = av_image_get_buffer_size(format, width, height, unpadded);
    Bytes bytes(std::max(size, 0));

    // FFmpeg returns the old context if it still fits, or else frees it and makes another, so
    // ownership is released to it first.
    scaler_.reset(sws_getCachedContext(scaler_.release(), width, height,
                                       static_cast<AVPixelFormat>(picture.format), width, height,
                                       format, SWS_BILINEAR, nullptr, nullptr, nullptr));
    // The scaler may write past the end of a line, so it gets a padded frame to write to.
    const Owned<AVFrame> padded(av_frame_alloc());
    padded->format = format;
    padded->width = width;
    padded->height = height;
    if (scaler_ && av_frame_get_buffer(padded.get(), 0) == 0 &&
        sws_scale(scaler_.get(), picture.data, picture.linesize, 0, height, padded->data,
                  padded->linesize) > 0)
        av_image_copy_to_buffer(bytes.data(), size, padded->data, padded->linesize, format, width,
                                height, unpadded);
    return bytes;
}

Owned<AVFrame> FrameConverter::resample(const AVFrame& sound) {
    Owned<AVFrame> pcm(av_frame_alloc());
    pcm->format = AV_SAMPLE_FMT_S16;
    pcm->sample_rate = sound.sample_rate;
    if (av_channel_layout_copy(&pcm->ch_layout, &sound.ch_layout) == 0 &&
        swr_convert_frame(resampler_.get(), pcm.get(), &sound) == 0)
        return pcm;
    // Closing discards the old setup, so the next call can configure itself from its frame.
    swr_close(resampler_.get());
    return nullptr;
}

Bytes FrameConverter::to_pcm16(const AVFrame& sound) {
    // The resampler sets itself up from its first frame, and refuses one of another shape once.
    Owned<AVFrame> pcm = resample(sound);
    if (!pcm)
        pcm = resample(sound);
    if (!pcm)
        return {};
    // Interleaved samples all lie in the first plane: 1024 samples of 2 channels take 4096 bytes.
    const std::size_t size = sizeof(std::int16_t) * pcm->ch_layout.nb_channels * pcm->nb_samples;
    return {pcm->data[0], pcm->data[0] + size};
}

}  // namespace ks::movie
