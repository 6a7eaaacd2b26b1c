// movie::Extractor: gives the samples of the selected tracks in the order of their times. The
// thread that asks for a sample decodes it. Every method is safe from any thread.
#pragma once

#include <mutex>
#include <optional>

#include "services/movie/media_data.h"
#include "services/movie/movie_file.h"
#include "services/movie/settings.h"

namespace ks::movie {

class Extractor {
public:
    explicit Extractor(Settings settings) : settings_(std::move(settings)) {}
    ~Extractor();

    // A movie that opens takes the place of any before it.
    Status open(std::string_view name, Bytes contents);
    Status open_host_file(const char* path);
    Status open_memory(const std::uint8_t* data, std::int64_t size);

    Status get_track_count(int& count);
    Status get_track_configuration(int track, MediaData& configuration);
    Status get_buffered_range(Microseconds& start, Microseconds& end);
    Status select_track(int track) { return set_selected(track, true); }
    Status unselect_track(int track) { return set_selected(track, false); }
    Status seek_to(Microseconds time);

    // These three decode if there is no current sample. It can be read once.
    Status get_current_track(int& track);
    Status get_sample_time(Microseconds& time);
    Status read(Buffer& buffer);

    Status get_sample_meta_data(MediaData& data);
    Status advance();

private:
    struct Track {
        bool selected = false;
        bool ended = false;
        std::optional<Sample> next{};
    };

    struct Current {
        int track;
        Microseconds time;
        std::optional<Bytes> bytes;  // until it is read
    };

    Status set_selected(int track, bool selected);

    // These need the lock.
    bool has_track(int track) const;
    Status decode_step();
    void decode_next_of(int track);
    void drop_samples();

    const Settings settings_;
    const std::shared_ptr<SampleLedger> ledger_ = std::make_shared<SampleLedger>();

    std::mutex mutex_;
    std::optional<MovieFile> file_;
    std::vector<Track> tracks_;
    std::optional<Current> current_;
    bool at_end_ = false;
    std::uint64_t samples_read_ = 0;
};

}  // namespace ks::movie
