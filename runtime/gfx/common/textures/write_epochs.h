// When guest memory was last written. The epoch rises with every scan that finds writes, and each
// 4 KB page, 64 KB block and 4 MB region keeps the last one that found it written. A reader notes
// the epoch of a range when it reads it; a greater answer later means that it was written since.
//
// For the render thread only, and one for the process: a scan takes the system's record away.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/write_watch.h"

namespace ks::gfx {

using Epoch = std::uint64_t;

// The answer for an empty range, and for one whose contents must be compared instead.
constexpr Epoch unwatched = 0;

struct WriteWatchSettings {
    enum class Clusters { off, recent_frames, last_batch };  // which textures they are made of

    bool enabled = true;
    bool timed = false;
    Clusters clusters = Clusters::recent_frames;

    static WriteWatchSettings from_environment();
};

// The two times are kept only when the settings ask for them.
struct WriteWatchTiming {
    platform::Nanoseconds system_time{};
    platform::Nanoseconds total_time{};
    std::uint64_t scans = 0;
    std::uint64_t pages_scanned = 0;
    std::uint64_t cluster_scans = 0;
    std::uint64_t block_shortcuts = 0;
    std::uint64_t page_checks = 0;
    std::uint64_t own_range_scans = 0;
    std::uint64_t cluster_pages_written = 0;
};

class WriteEpochs {
public:
    // The logarithm of a unit's size.
    enum Grain : unsigned { pages = 12, blocks = 16, regions = 22 };

    explicit WriteEpochs(WriteWatchSettings settings) : settings_(settings) {}

    // Asks the system what was written in the range. False when it is not watched.
    bool scan(std::uint64_t address, std::uint64_t size);
    std::uint64_t pages_found_by_last_scan() const { return last_found_; }

    // The newest epoch among the units that the range touches, as of the scans so far.
    Epoch recorded(std::uint64_t address, std::uint64_t size, Grain grain = pages);

    // The same after a scan of the range.
    Epoch nvn_write_epoch(std::uint64_t address, std::uint64_t size, Grain grain = pages) {
        return scan(address, size) ? recorded(address, size, grain) : unwatched;
    }

    Epoch current() const { return current_; }
    const WriteWatchSettings& settings() const { return settings_; }
    WriteWatchTiming& timing() { return timing_; }
    const WriteWatchTiming& timing() const { return timing_; }

private:
    static constexpr Epoch first_epoch = 1;

    struct Region {
        Epoch whole = 0;
        std::array<Epoch, 1 << (regions - blocks)> by_block{};
        std::array<Epoch, 1 << (regions - pages)> by_page{};

        // Those of its units that hold the offsets `first` to `last`.
        std::span<Epoch> units(Grain grain, std::uint64_t first, std::uint64_t last);
    };

    void mark(platform::PageRun run);

    WriteWatchSettings settings_;
    WriteWatchTiming timing_;
    Epoch current_ = first_epoch;
    std::unordered_map<std::uint64_t, Region> regions_;  // those ever found written
    std::vector<platform::PageRun> found_;
    std::uint64_t last_found_ = 0;
};

}  // namespace ks::gfx
