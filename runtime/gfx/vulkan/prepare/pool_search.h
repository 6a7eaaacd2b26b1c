// The search for the container around a new memory pool. The game copies a shader container into
// memory and lays a pool over the code in it; walking down from the pool finds the container's
// header, and a copy of the container goes to the workers, so that its programs are made before
// the game sets them. Containers are known again by their first bytes and name wherever they
// lie, and a pool address whose search found nothing is not searched again.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ks::gfx::vk {

struct PoolSearchSettings {
    bool on = true;                        // KS_VK_CSCAN
    bool log = false;                      // KS_VK_CSCAN_LOG
    std::uint64_t step = 4096;             // KS_VK_CSCAN_STEP: a multiple of 8
    std::uint64_t reach = 64u << 20;       // KS_VK_CSCAN_REACH, given in MB
    std::chrono::milliseconds budget{10};  // KS_VK_CSCAN_BUDGET; 0 for no limit
    bool parse_here = false;               // KS_VK_CSCAN_INLINE
    std::uint64_t image_start = 0;         // the game image's block is never searched
    std::uint64_t image_size = 0;

    static PoolSearchSettings from_environment(std::uint64_t image_start, std::uint64_t image_size);
};

struct PoolSearchCounts {
    std::uint64_t searches = 0;
    std::uint64_t timeouts = 0;      // given up at the time budget
    std::uint64_t slot_answers = 0;  // pools whose failed search was remembered
    // Searches that walked down to the first step of a lower pool's failed search: what lies
    // below was proved to hold no container reaching past that pool, nor so past this one.
    std::uint64_t interval_answers = 0;
    std::uint64_t known_pools = 0;  // inside a container seen before
    std::uint64_t queued = 0;       // containers copied for the workers
    std::uint64_t scanned = 0;      // containers parsed
    std::uint64_t variations = 0;
    std::uint64_t programs = 0;  // handed to the workers
    std::uint64_t pairs = 0;     // of them, with a vertex and a fragment stage
    std::uint64_t copied_bytes = 0;
    double ms = 0;    // of the game threads' time: searches and copies
    int records = 0;  // containers known
};

// A container found around a pool, copied out of guest memory.
struct FoundPoolContainer {
    int number = 0;  // 1, 2, 3, ...: its record's index + 1
    std::uint64_t address = 0;
    Bytes copy;
};

class PoolSearch {
public:
    static constexpr std::size_t most_records = 1024;
    static constexpr std::size_t slot_count = 1024;
    static constexpr std::size_t most_regions = 255;
    static constexpr std::uint64_t lowest_address = 0x10000;

    using Print = std::function<void(const std::string&)>;

    PoolSearch(PoolSearchSettings settings, Print print)
        : settings_(settings), print_(std::move(print)) {}

    // KS_VK_CSCAN_LOG: the first calls print the pool's first words, before the pool is looked
    // up anywhere.
    void log_call(std::uint64_t pool);

    // On the game thread that created the pool: the container around it, when it is one that
    // was not queued before. `fight_near` halves the time budget.
    std::optional<FoundPoolContainer> pool_created(std::uint64_t pool, std::int64_t frame,
                                                   bool fight_near);

    // Once a found container was parsed: its variations (-1 when it could not be parsed), its
    // programs and of them those with both graphics stages. Parsed from its copy on a worker, a
    // container that could not be parsed is told of by the copy's size and source.
    void parsed(const FoundPoolContainer& found, int variations, std::uint64_t programs,
                std::uint64_t pairs, std::int64_t frame, bool in_fight, bool on_worker = false);

    PoolSearchCounts counts() const;
    const PoolSearchSettings& settings() const { return settings_; }

private:
    struct Record {
        std::uint64_t address = 0;
        std::uint32_t size = 0;  // 0 once its memory changed
        std::uint64_t identity = 0;
        std::array<std::uint8_t, 32> head{};
        bool queued = false;
        int variations = 0;
    };
    struct Header {
        std::uint64_t address = 0;
        std::uint32_t size = 0;
    };

    // How a search without a container ended: only one given up at its time budget proves
    // nothing about the memory below the pool.
    enum class Failure : std::uint8_t { proved, timed_out, answered };

    static std::size_t slot_of(std::uint64_t address);
    std::optional<Header> search(std::uint64_t pool, std::chrono::steady_clock::time_point deadline,
                                 Failure& failure) const;

    const PoolSearchSettings settings_;
    const Print print_;
    mutable std::mutex lock_;
    int calls_logged_ = 0;
    std::vector<Record> records_;
    std::array<std::uint64_t, slot_count> slots_{};
    // By the step a failed search began at: its pool. Read by searches outside the lock.
    std::array<std::atomic<std::uint64_t>, slot_count> proved_{};
    PoolSearchCounts counts_;
    int logged_ = 0;       // search lines
    int slow_logged_ = 0;  // of them, over 2 ms
};

}  // namespace ks::gfx::vk
