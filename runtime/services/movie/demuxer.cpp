/*
 * Feeds a container held in memory to FFmpeg and sorts the packets into one queue per track.
 * open() has to succeed first, because the other public methods use format_. FFmpeg pulls bytes
 * through read() and move(), which share position_, while next_packet() fills waiting_ until the
 * requested track has a packet.
 */
#include "services/movie/demuxer.h"

#include <algorithm>

namespace ks::movie {

int Demuxer::read(void* self, std::uint8_t* buffer, int size) {
    auto& demuxer = *static_cast<Demuxer*>(self);
    const auto left = std::ssize(demuxer.contents_) - demuxer.position_;
    const int count = static_cast<int>(std::min<std::int64_t>(size, left));
    std::copy_n(demuxer.contents_.begin() + demuxer.position_, count, buffer);
    demuxer.position_ += count;
    // FFmpeg expects AVERROR_EOF at the end, not 0. With 40000 bytes and position_ at 32768, a
    // request for 32768 copies 7232, and the next one gets the error.
    return count > 0 ? count : AVERROR_EOF;
}

std::int64_t Demuxer::move(void* self, std::int64_t offset, int whence) {
    auto& demuxer = *static_cast<Demuxer*>(self);
    const std::int64_t size = std::ssize(demuxer.contents_);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return size;
    const std::int64_t from = whence == SEEK_CUR   ? demuxer.position_
                              : whence == SEEK_END ? size
                                                   : 0;
    // Comparing offset with the room on either side keeps from + offset from overflowing. At size
    // 100, SEEK_END with -10 gives 90, while 1 is refused and position_ stays.
    if (offset < -from || offset > size - from)
        return -1;
    return demuxer.position_ = from + offset;
}

int Demuxer::open() {
    constexpr int buffer_size = 64 << 10;
    reader_.reset(avio_alloc_context(static_cast<std::uint8_t*>(av_malloc(buffer_size)),
                                     buffer_size, 0, this, read, nullptr, move));
    AVFormatContext* format = avformat_alloc_context();
    format->pb = reader_.get();
    // A movie may come with a mod: a play list in its place must not reach files or the network.
    format->protocol_whitelist = av_strdup("none");
    // On failure FFmpeg frees the context itself, so format_ takes it over after success.
    if (const int error = avformat_open_input(&format, nullptr, nullptr, nullptr); error < 0)
        return error;
    format_.reset(format);
    if (const int error = avformat_find_stream_info(format, nullptr); error < 0)
        return error;
    for (AVStream* stream : std::span(format->streams, format->nb_streams))
        stream->discard = AVDISCARD_ALL;
    return 0;
}

// FFmpeg marks an unknown duration with a negative number, which becomes 0 here.
Microseconds Demuxer::duration() const { return std::max<Microseconds>(format_->duration, 0); }

std::span<AVStream* const> Demuxer::tracks() const {
    return {format_->streams, std::min<std::size_t>(format_->nb_streams, most_tracks)};
}

void Demuxer::set_wanted(std::size_t track, bool wanted) {
    tracks()[track]->discard = wanted ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    waiting_[track].clear();
}

Owned<AVPacket> Demuxer::next_packet(std::size_t track) {
    while (waiting_[track].empty() && !at_end_) {
        Owned<AVPacket> packet(av_packet_alloc());
        at_end_ = av_read_frame(format_.get(), packet.get()) < 0;
        const std::size_t owner = packet->stream_index;
        // A failed read leaves no packet to queue, hence the test of at_end_ first.
        if (!at_end_ && owner < most_tracks && tracks()[owner]->discard != AVDISCARD_ALL)
            waiting_[owner].push_back(std::move(packet));
    }
    if (waiting_[track].empty())
        return nullptr;
    Owned<AVPacket> packet = std::move(waiting_[track].front());
    waiting_[track].pop_front();
    return packet;
}

bool Demuxer::seek(Microseconds time) {
    constexpr int any_stream = -1;
    for (auto& packets : waiting_)
        packets.clear();
    // Packets can be read again after the end once the position has changed.
    at_end_ = false;
    return av_seek_frame(format_.get(), any_stream, time, AVSEEK_FLAG_BACKWARD) >= 0;
}

}  // namespace ks::movie
