/*
 * Decodes the tracks of a movie held in memory into NV12 pictures and 16-bit sound. The demuxer
 * splits the contents into packets by track, a selected track's codec turns its packets into
 * frames, and its converter turns the frames into samples. Asking for a sample pulls as many
 * packets as the codec needs to yield one frame. A seek empties the codecs and moves the demuxer,
 * so it acts on all selected tracks at once. One track number indexes the demuxer's tracks, the
 * descriptions and the decodings alike.
 */
#include "services/movie/movie_file.h"

#include <algorithm>

#include "core/trace.h"
#include "services/movie/demuxer.h"
#include "services/movie/frame_converter.h"

namespace ks::movie {
namespace {

struct MimeType {
    AVCodecID codec;
    const char* name;
};

constexpr MimeType mime_types[] = {
    {AV_CODEC_ID_H264, "video/avc"},          {AV_CODEC_ID_VP8, "video/x-vnd.on2.vp8"},
    {AV_CODEC_ID_VP9, "video/x-vnd.on2.vp9"}, {AV_CODEC_ID_HEVC, "video/hevc"},
    {AV_CODEC_ID_MP3, "audio/mpeg"},          {AV_CODEC_ID_AAC, "audio/mp4a-latm"},
    {AV_CODEC_ID_VORBIS, "audio/vorbis"},     {AV_CODEC_ID_OPUS, "audio/opus"},
};

// The result is a bare pointer that TrackInfo keeps, so `otherwise` must live as long as the
// table's names do; the callers here pass string literals.
const char* mime_of(AVCodecID codec, const char* otherwise) {
    const auto* const type = std::ranges::find(mime_types, codec, &MimeType::codec);
    return type != std::end(mime_types) ? type->name : otherwise;
}

// A stream that is neither video nor sound keeps the defaults, with kind `other`. A frame rate
// with denominator 0 is reported as 0 rather than divided; 30000/1001 gives about 29.97.
TrackInfo describe(const AVStream& stream) {
    const AVCodecParameters& codec = *stream.codecpar;
    if (codec.codec_type == AVMEDIA_TYPE_VIDEO)
        return {.kind = TrackInfo::Kind::video,
                .mime = mime_of(codec.codec_id, "video/unknown"),
                .width = codec.width,
                .height = codec.height,
                .frame_rate = stream.avg_frame_rate.den != 0 ? av_q2d(stream.avg_frame_rate) : 0};
    if (codec.codec_type == AVMEDIA_TYPE_AUDIO)
        return {.kind = TrackInfo::Kind::audio,
                .mime = mime_of(codec.codec_id, "audio/unknown"),
                .sample_rate = codec.sample_rate,
                .channels = codec.ch_layout.nb_channels};
    return {};
}

// Null if FFmpeg has no decoder for the stream or a step of the setup fails. The stream's
// parameters must be in the context before it is opened, since decoders read their setup data from
// there.
Owned<AVCodecContext> open_codec(const AVStream& stream) {
    const AVCodec* const decoder = avcodec_find_decoder(stream.codecpar->codec_id);
    Owned<AVCodecContext> codec(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!codec || avcodec_parameters_to_context(codec.get(), stream.codecpar) < 0)
        return nullptr;
    codec->thread_count = 0;                 // FFmpeg's choice
    codec->pkt_timebase = stream.time_base;  // for the times of sound whose start is cut off
    return avcodec_open2(codec.get(), decoder, nullptr) == 0 ? std::move(codec) : nullptr;
}

// Converts from the stream's time base to microseconds: stamp 3003 at 1/90000 becomes 33367. A
// frame without a time counts as 0.
Microseconds time_of(const AVFrame& frame, AVRational time_base) {
    const std::int64_t stamp = frame.best_effort_timestamp;
    return stamp == AV_NOPTS_VALUE ? 0 : av_rescale_q(stamp, time_base, {1, AV_TIME_BASE});
}

}  // namespace

// What a selected track needs while it decodes. Its presence in decodings_ is also the mark that
// the track is selected.
struct MovieFile::Decoding {
    Owned<AVCodecContext> codec;
    FrameConverter converter{};
};

std::expected<MovieFile, int> MovieFile::open(Bytes contents) {
    auto demuxer = std::make_unique<Demuxer>(std::move(contents));
    if (const int error = demuxer->open(); error < 0)
        return std::unexpected(error);
    return MovieFile(std::move(demuxer));
}

// Sizes both vectors to the demuxer's tracks, in the same order, so that one index serves all
// three. No track is selected at first.
MovieFile::MovieFile(std::unique_ptr<Demuxer> demuxer) : demuxer_(std::move(demuxer)) {
    for (const AVStream* stream : demuxer_->tracks())
        tracks_.push_back(describe(*stream));
    decodings_.resize(tracks_.size());
}

// Defaulted here rather than in the header, because destroying the unique_ptrs needs the complete
// types Demuxer and Decoding.
MovieFile::MovieFile(MovieFile&&) noexcept = default;
MovieFile& MovieFile::operator=(MovieFile&&) noexcept = default;
MovieFile::~MovieFile() = default;

Microseconds MovieFile::duration() const { return demuxer_->duration(); }

bool MovieFile::select(std::size_t track) {
    // Selecting a track again keeps its codec and the frames inside it. A track of kind `other`
    // succeeds without a decoding, so next_sample() reports it as finished at once.
    if (decodings_[track] || tracks_[track].kind == TrackInfo::Kind::other)
        return true;
    Owned<AVCodecContext> codec = open_codec(*demuxer_->tracks()[track]);
    if (!codec) {
        core::buffered_printf("movie: track %d (%s): no FFmpeg decoder; track left unselected\n",
                              track, tracks_[track].mime);
        return false;
    }
    decodings_[track] = std::make_unique<Decoding>(Decoding{std::move(codec)});
    // Only once the codec is open, so a track that cannot be decoded is not marked as wanted.
    demuxer_->set_wanted(track, true);
    return true;
}

// Frames still held in the codec are lost, and a later select() starts with a new codec. Harmless
// for the decodings if the track was not selected.
void MovieFile::unselect(std::size_t track) {
    decodings_[track].reset();
    demuxer_->set_wanted(track, false);
}

// At the end of the track the packet is null, which asks the codec for what it has held back.
bool MovieFile::feed(std::size_t track) {
    const Owned<AVPacket> packet = demuxer_->next_packet(track);
    const int error = avcodec_send_packet(decodings_[track]->codec.get(), packet.get());
    if (error < 0)
        core::buffered_printf("movie: FFmpeg rejects a packet of track %d: %d\n", track, error);
    return error >= 0;
}

std::expected<Sample, TrackEnd> MovieFile::next_sample(std::size_t track) {
    if (!decodings_[track])
        return std::unexpected(TrackEnd::finished);
    auto& [codec, converter] = *decodings_[track];
    const Owned<AVFrame> frame(av_frame_alloc());
    int error;
    // EAGAIN means that the codec needs more input before it can give a frame. One packet may not
    // be enough, for instance when pictures are reordered, so this feeds until a frame, the end or
    // an error comes.
    while ((error = avcodec_receive_frame(codec.get(), frame.get())) == AVERROR(EAGAIN)) {
        if (!feed(track))
            return std::unexpected(TrackEnd::failed);
    }
    // Comes only after feed() has sent the null packet and the held-back frames are out. It
    // repeats on further calls until seek() flushes the codec.
    if (error == AVERROR_EOF)
        return std::unexpected(TrackEnd::finished);
    if (error < 0) {
        core::buffered_printf("movie: FFmpeg decoding of track %d failed: %d\n", track, error);
        return std::unexpected(TrackEnd::failed);
    }
    const bool is_video = codec->codec_type == AVMEDIA_TYPE_VIDEO;
    return Sample{is_video ? converter.to_nv12(*frame) : converter.to_pcm16(*frame),
                  time_of(*frame, demuxer_->tracks()[track]->time_base)};
}

bool MovieFile::seek(Microseconds time) {
    // Flushing drops frames from the old position. It also takes a codec that has reached its end
    // out of draining, without which it would refuse the packets that follow the seek.
    for (const auto& decoding : decodings_) {
        if (decoding)
            avcodec_flush_buffers(decoding->codec.get());
    }
    return demuxer_->seek(time);
}

}  // namespace ks::movie
