/*
 * Merges the decoded samples of the selected tracks into one sequence ordered by time. Opening a
 * movie fills file_ and tracks_ together; selecting tracks then decides what decode_step() draws
 * on. It puts the earliest waiting sample into current_, where the getters and read() find it
 * until advance() drops it. The bytes themselves go to ledger_, and the caller's buffer receives a
 * token for them. mutex_ guards all state that changes.
 */
#include "services/movie/extractor.h"

#include <cmath>

#include "core/trace.h"

namespace ks::movie {
namespace {

using core::buffered_printf;
using core::string_printf;

// Reported to the game as the largest input, although read() writes no more than a SampleToken.
constexpr int largest_input = 65536;

std::string track_list(const std::vector<TrackInfo>& tracks) {
    std::string text;
    for (std::size_t index = 0; const TrackInfo& track : tracks) {
        text += string_printf("  [%d] %s", index++, track.mime);
        if (track.kind == TrackInfo::Kind::audio)
            text += string_printf(" %d Hz %d ch", track.sample_rate, track.channels);
        if (track.kind == TrackInfo::Kind::video)
            text += string_printf(" %dx%d %.2f fps", track.width, track.height, track.frame_rate);
    }
    return text;
}

MediaData::Entries format_of(const TrackInfo& track) {
    if (track.kind == TrackInfo::Kind::audio)
        return {{sample_rate_key, track.sample_rate}, {channel_count_key, track.channels}};
    // The frame rate is given as a whole number: 29.97 becomes 30 and 23.976 becomes 24.
    if (track.kind == TrackInfo::Kind::video)
        return {{width_key, track.width},
                {height_key, track.height},
                {"frame-rate", std::lround(track.frame_rate)}};
    return {};
}

}  // namespace

Extractor::~Extractor() {
    buffered_printf("movie: Extractor destroyed (%llu samples read)\n", samples_read_);
}

Status Extractor::open(std::string_view name, Bytes contents) {
    // Taken now because contents is moved away before the messages that print its size.
    const std::size_t size = contents.size();
    if (settings_.save_to && write_file(*settings_.save_to, contents))
        buffered_printf("movie: saved %zu bytes to %s\n", size, *settings_.save_to);
    // The file is opened before the lock is taken, so other threads can go on using the previous
    // movie meanwhile, and a failure leaves that movie as it was.
    auto file = MovieFile::open(std::move(contents));
    if (!file) {
        buffered_printf("movie: FFmpeg cannot open %s (%zu bytes): %d\n", name, size, file.error());
        return Status::failure;
    }
    buffered_printf("movie: opened %s with FFmpeg: %zu bytes, %.1f s, %d tracks:%s\n", name, size,
                    seconds(file->duration()), file->tracks().size(), track_list(file->tracks()));

    const std::scoped_lock lock(mutex_);
    drop_samples();
    // This runs over the old tracks, so it has to come before tracks_ takes the new count;
    // otherwise a failure mark from the previous movie could outlive it.
    for (std::size_t track = 0; track < tracks_.size(); ++track)
        ledger_->set_failed(track, false);
    tracks_.assign(file->tracks().size(), {});
    file_ = *std::move(file);
    // The limits fail_after and skip_after count from here for each movie. A seek does not restart
    // the count.
    samples_read_ = 0;
    return Status::success;
}

Status Extractor::open_host_file(const char* path) {
    if (!path)
        return Status::invalid_argument;
    Result<Bytes> contents = read_file(path);
    if (!contents) {
        buffered_printf("movie: SetDataSource(%s): not a host file\n", path);
        return Status::failure;
    }
    return open(path, *std::move(contents));
}

Status Extractor::open_memory(const std::uint8_t* data, std::int64_t size) {
    if (!data || size <= 0)
        return Status::invalid_argument;
    // The bytes are copied, so the caller may free its memory after the call. The name appears in
    // messages and has no effect on how the file is opened.
    return open("memory.webm", Bytes(data, data + size));
}

// True also means that file_ is set, since tracks_ stays empty until a movie opens. Callers rely
// on this to use file_ without a test of their own.
bool Extractor::has_track(int track) const { return track >= 0 && track < std::ssize(tracks_); }

Status Extractor::get_track_count(int& count) {
    const std::scoped_lock lock(mutex_);
    count = static_cast<int>(tracks_.size());
    return file_ ? Status::success : Status::failure;
}

Status Extractor::get_track_configuration(int track, MediaData& configuration) {
    const std::scoped_lock lock(mutex_);
    if (!has_track(track))
        return Status::invalid_argument;
    const TrackInfo& info = file_->tracks()[track];
    MediaData::Entries entries = format_of(info);
    // ledger_ is the same object that read() hands samples to, and the track number is the one
    // set_failed() is called with.
    entries.insert({{mime_key, info.mime},
                    {"durationUs", file_->duration()},
                    {"max-input-size", largest_input},
                    {extractor_key, ledger_},
                    {track_key, track}});
    configuration.assign(std::move(entries));
    if (settings_.log)
        buffered_printf("movie: GetTrackConfiguration(%d) -> %s\n", track, info.mime);
    return Status::success;
}

Status Extractor::get_buffered_range(Microseconds& start, Microseconds& end) {
    const std::scoped_lock lock(mutex_);
    start = 0;
    // The whole file is in memory, so everything from 0 to its duration counts as buffered.
    // Without a movie the range is empty, yet the call succeeds.
    end = file_ ? file_->duration() : 0;
    return Status::success;
}

Status Extractor::set_selected(int track, bool selected) {
    const std::scoped_lock lock(mutex_);
    if (!has_track(track))
        return Status::invalid_argument;
    const bool failed = selected && !file_->select(track);
    if (!selected)
        file_->unselect(track);
    // A sample of this track that is current or waiting is dropped, whether the track is being
    // selected or unselected. Samples of other tracks stay.
    if (current_ && current_->track == track)
        current_.reset();
    // Replacing the whole entry also clears ended and next. A track that could not be selected is
    // left unselected.
    tracks_[track] = {.selected = selected && !failed};
    buffered_printf("movie: %s track %d (%s)%s\n", selected ? "selected" : "unselected", track,
                    file_->tracks()[track].mime, failed ? " FAILED" : "");
    return failed ? Status::not_configured : Status::success;
}

// Forgets every decoded sample but keeps the selection, so that reading can resume elsewhere.
// at_end_ is cleared nowhere else, which means that after the end of the stream only a seek or a
// new movie gives samples again.
void Extractor::drop_samples() {
    current_.reset();
    for (Track& track : tracks_)
        track = {.selected = track.selected};
    at_end_ = false;
    ledger_->begin_generation();
}

Status Extractor::seek_to(Microseconds time) {
    const std::scoped_lock lock(mutex_);
    if (!file_)
        return Status::invalid_argument;
    // Samples are dropped before the seek and are gone even if it fails.
    drop_samples();
    const bool found = file_->seek(time);
    buffered_printf("movie: SeekTo(%.3f s)%s\n", seconds(time), found ? "" : " FAILED");
    return found ? Status::success : Status::failure;
}

void Extractor::decode_next_of(int track) {
    std::expected<Sample, TrackEnd> sample = file_->next_sample(track);
    // Simulates a failure. With fail_after at 3, three samples pass, counted over all tracks, and
    // the fourth is thrown away and treated as a failed read.
    if (sample && settings_.fail_after && samples_read_ >= *settings_.fail_after)
        sample = std::unexpected(TrackEnd::failed);
    if (sample) {
        tracks_[track].next = *std::move(sample);
        ++samples_read_;
        return;
    }
    // A failure ends this track alone; the others play on. The ledger is told of it, because
    // decode_step() treats both kinds of end alike.
    tracks_[track].ended = true;
    if (sample.error() == TrackEnd::failed) {
        ledger_->set_failed(track, true);
        buffered_printf("movie: reading track %d failed after %llu samples: treating as its end\n",
                        track, samples_read_);
    }
}

Status Extractor::decode_step() {
    if (current_)
        return Status::success;
    if (at_end_ || !file_)
        return Status::end_of_stream;
    // The count includes samples still waiting in next, and those are not delivered once this
    // limit is reached. A limit of 0 ends the stream before anything is decoded.
    if (settings_.skip_after && samples_read_ >= *settings_.skip_after) {
        buffered_printf("movie: KS_SKIP_MOVIES: end of stream after %llu samples\n", samples_read_);
        at_end_ = true;
        return Status::end_of_stream;
    }

    std::optional<int> earliest;
    // Every selected track that has not ended needs a waiting sample before times can be compared.
    // If track 0 waits at 40000 and track 1 at 21333, track 1 is taken, and the next step decodes
    // track 1 again while 40000 keeps waiting. On equal times the lower index wins.
    for (int index = 0; has_track(index); ++index) {
        const Track& track = tracks_[index];
        if (track.selected && !track.ended && !track.next)
            decode_next_of(index);
        if (track.next && (!earliest || track.next->time < tracks_[*earliest].next->time))
            earliest = index;
    }
    if (!earliest) {
        buffered_printf("movie: end of stream after %llu samples\n", samples_read_);
        at_end_ = true;
        return Status::end_of_stream;
    }
    // Emptying next is what makes the following step decode this track again.
    Sample sample = *std::exchange(tracks_[*earliest].next, std::nullopt);
    current_ = Current{*earliest, sample.time, std::move(sample.bytes)};
    return Status::success;
}

Status Extractor::get_current_track(int& track) {
    const std::scoped_lock lock(mutex_);
    const Status status = decode_step();
    if (current_)
        track = current_->track;
    return status;
}

Status Extractor::get_sample_time(Microseconds& time) {
    const std::scoped_lock lock(mutex_);
    const Status status = decode_step();
    time = current_ ? current_->time : -1;
    return status;
}

Status Extractor::read(Buffer& buffer) {
    const std::scoped_lock lock(mutex_);
    if (const Status status = decode_step(); status != Status::success)
        return status;
    // Checked before the bytes are taken, so a buffer that is refused does not cost the sample.
    // Missing bytes mean that this sample was already read; its time and track remain available
    // until advance().
    if (!buffer.data || buffer.capacity < sizeof(SampleToken) || !current_->bytes)
        return Status::failure;
    Bytes bytes = *std::exchange(current_->bytes, std::nullopt);
    store(buffer.data, ledger_->hand_out({std::move(bytes), current_->time}));
    buffer.offset = 0;
    buffer.size = sizeof(SampleToken);
    buffer.time = current_->time;
    return Status::success;
}

Status Extractor::get_sample_meta_data(MediaData& data) {
    const std::scoped_lock lock(mutex_);
    MediaData::Entries entries;
    // Unlike the other getters this decodes nothing, so without a current sample the result is
    // empty.
    if (current_)
        entries = {
            {"timeUs", current_->time}, {"track-index", current_->track}, {"is-sync-frame", 1}};
    data.assign(std::move(entries));
    return Status::success;
}

Status Extractor::advance() {
    const std::scoped_lock lock(mutex_);
    // Nothing is decoded here; the next request does that. Calling this twice in a row therefore
    // skips one sample, not two.
    current_.reset();
    return Status::success;
}

}  // namespace ks::movie
