// A movie in memory, whose tracks FFmpeg decodes one sample at a time. For one thread at a time.
#pragma once

#include <expected>
#include <memory>
#include <vector>

#include "services/movie/types.h"

namespace ks::movie {

class Demuxer;

struct TrackInfo {
    enum class Kind { video, audio, other };

    Kind kind = Kind::other;
    const char* mime = "application/octet-stream";
    int width = 0;
    int height = 0;
    double frame_rate = 0;
    int sample_rate = 0;
    int channels = 0;
};

// Why a track has no next sample.
enum class TrackEnd { finished, failed };

class MovieFile {
public:
    // The error is FFmpeg's number.
    static std::expected<MovieFile, int> open(Bytes contents);

    MovieFile(MovieFile&&) noexcept;
    MovieFile& operator=(MovieFile&&) noexcept;
    ~MovieFile();

    Microseconds duration() const;
    const std::vector<TrackInfo>& tracks() const { return tracks_; }

    // Starts decoding a track, or says that it cannot. Other tracks' packets are passed over.
    bool select(std::size_t track);
    void unselect(std::size_t track);

    std::expected<Sample, TrackEnd> next_sample(std::size_t track);

    // Goes to the last key position at or before `time`.
    bool seek(Microseconds time);

private:
    explicit MovieFile(std::unique_ptr<Demuxer> demuxer);

    struct Decoding;
    bool feed(std::size_t track);

    std::unique_ptr<Demuxer> demuxer_;
    std::vector<TrackInfo> tracks_;
    std::vector<std::unique_ptr<Decoding>> decodings_;  // by track; null unless it is selected
};

}  // namespace ks::movie
