// A container in memory, taken apart into the packets of its tracks.
#pragma once

#include <array>
#include <deque>
#include <span>

#include "services/movie/ffmpeg.h"
#include "services/movie/types.h"

namespace ks::movie {

class Demuxer {
public:
    explicit Demuxer(Bytes contents) : contents_(std::move(contents)) {}
    Demuxer(const Demuxer&) = delete;  // FFmpeg keeps its address

    // Returns FFmpeg's error number, which is negative, or else makes the rest usable.
    int open();

    Microseconds duration() const;
    std::span<AVStream* const> tracks() const;

    // No track is wanted at first.
    void set_wanted(std::size_t track, bool wanted);

    // Null at the end. The packets of other wanted tracks that lie before it are kept for them.
    Owned<AVPacket> next_packet(std::size_t track);

    bool seek(Microseconds time);

private:
    static int read(void* self, std::uint8_t* buffer, int size);
    static std::int64_t move(void* self, std::int64_t offset, int whence);

    Bytes contents_;
    std::int64_t position_ = 0;
    Owned<AVIOContext> reader_;
    Owned<AVFormatContext> format_;

    // Without a limit, since no packet may be lost: at worst they hold the file a second time.
    std::array<std::deque<Owned<AVPacket>>, most_tracks> waiting_;
    bool at_end_ = false;
};

}  // namespace ks::movie
