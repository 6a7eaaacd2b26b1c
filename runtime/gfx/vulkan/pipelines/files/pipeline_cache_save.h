// Saving the driver's pipeline cache: when it is worth rewriting the file, reading the data out and
// writing it through a temporary file that then takes the old one's place, so that a crash during
// a save leaves the previous file. The preparation marker is written with it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/files.h"
#include "gfx/vulkan/pipelines/files/read_out_probe.h"

namespace ks::gfx::vk {

enum class SaveCaller : std::uint8_t { exit_path = 0, render_thread = 1, preparation = 2 };

// Whether the exit path rewrites the file, and the line that says so.
struct ExitSaveDecision {
    bool write = false;
    std::string line;
};

struct ExitSaveFacts {
    std::int64_t unsaved = 0;   // creations not in the cache since the last save
    bool saved_before = false;  // in this run
    bool marker_due = false;
    std::uint64_t file_size = 0;  // 0 when there is no file
    bool always = false;          // KS_VK_PCSAVE=always
};

ExitSaveDecision decide_exit_save(const ExitSaveFacts& facts);

// What the marker says: how much the preparation made.
struct PreparedCounts {
    std::int32_t containers = 0;
    std::int64_t variations = 0;
};

// The driver's cache data, and whether one call with room to spare had it all.
struct CacheData {
    Bytes bytes;
    bool one_call = false;
};

// Where the game stands when a save reads the cache out.
struct SaveMoment {
    std::int64_t frame = 0;
    bool fight = false;
};

class PipelineCacheSaver {
public:
    static constexpr std::int64_t worth_rewriting = 8;

    struct Settings {
        Path file;                   // the cache file
        std::optional<Path> marker;  // the preparation marker, where the start set one
        bool always = false;         // KS_VK_PCSAVE=always
        std::function<SaveMoment()> moment;
        // KS_VK_PCSAVE=prep: the probe that the preparation thread's save starts; none when no
        // stage library can be made again.
        std::function<std::unique_ptr<ReadOutProbe>()> probe;
        // Starts the render thread's write on a thread of its own; throws std::system_error when
        // no thread can be made. None: std::async.
        std::function<std::future<void>(std::function<void()>)> start_thread;
        // How long the exit path waits for a save thread that still writes before it goes on.
        std::chrono::milliseconds exit_wait{60000};
        // Test: a save's bytes are in a file of their own, about to take the cache file's place.
        std::function<void()> written_aside;
    };
    // The driver's data; `hint` is the size of the file on disk (0 for none).
    using ReadOut = std::function<Result<CacheData>(std::uint64_t hint)>;
    using Print = std::function<void(std::string_view)>;

    PipelineCacheSaver(Settings settings, ReadOut read_out, Print print);
    ~PipelineCacheSaver();  // waits for the save threads

    // A pipeline was created that the cache did not hold.
    void note_creation() { note_creations(1); }
    void note_creations(std::int64_t count) {
        created_.fetch_add(count, std::memory_order_relaxed);
    }
    std::int64_t unsaved() const {
        return created_.load(std::memory_order_relaxed) - saved_.load(std::memory_order_relaxed);
    }

    // The render thread's save runs on a thread of its own and is skipped while one runs; the
    // others write on the calling thread, and so does the render thread's when no thread can be
    // made. Says whether a save was written (or, for the render
    // thread, started).
    bool save(SaveCaller caller, bool marker_due, PreparedCounts prepared = {});

    // Waits for a save thread; false when it had not finished within `limit`.
    bool wait(std::chrono::milliseconds limit);

    // From the present, at each presented frame: the longest time between two of them while the
    // cache is read out goes into the save's line.
    void frame_presented();

private:
    // What the save's line tells of its read-out.
    struct ReadOutFacts {
        SaveCaller caller = SaveCaller::exit_path;
        double ms = 0;
        bool one_call = false;
        int priority = 0;
        double longest_gap_ms = 0;
        SaveMoment moment;
    };

    bool write(Bytes data, const ReadOutFacts& facts, bool marker_due, PreparedCounts prepared,
               bool own_thread, std::uint64_t read_out);
    // The bytes into a file beside the cache file, which then takes its place unless a save read
    // out later has written the file meanwhile (one the exit path stopped waiting for).
    Result<> replace_unless_older(ByteView data, std::uint64_t read_out, bool& older);

    const Settings settings_;
    const ReadOut read_out_;
    const Print print_;
    // Creations counted, and how many of them the newest save that was written holds: two
    // saves may overlap, and the one that read out later covers more.
    std::atomic<std::int64_t> created_ = 0;
    std::atomic<std::int64_t> saved_ = 0;
    std::atomic<bool> saved_before_ = false;
    std::mutex thread_lock_;
    std::future<void> thread_;
    std::future<void> outlived_;   // a save thread the exit path stopped waiting for
    std::uint64_t read_outs_ = 0;  // under thread_lock_: the number of the save's read-out
    std::mutex file_lock_;         // the last step of a save: its file takes the cache file's place
    std::uint64_t newest_written_ = 0;  // the read-out of the save that did so last
    // Of the present: the last frame's time, and the longest gap during a read-out.
    std::atomic<std::int64_t> last_present_ns_ = 0;
    std::atomic<bool> reading_out_ = false;
    std::atomic<std::int64_t> longest_gap_ns_ = 0;
};

struct MarkerFacts {
    bool scaled = false;           // resolution scale, upscaler divisor or wide-screen factor not 1
    bool stage_libraries = false;  // pipeline libraries made per stage
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::uint32_t driver = 0;
};

// The file whose presence says that every container was prepared for this GPU and driver.
std::string preparation_marker_name(const MarkerFacts& facts);
// The warm-up's: its fragment stages were compiled into pipelines.
std::string warm_marker_name(const MarkerFacts& facts);

Result<> write_preparation_marker(const Path& path, PreparedCounts prepared);

}  // namespace ks::gfx::vk
