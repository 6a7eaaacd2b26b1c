// A diagnostic look for the game's shader containers in memory: every two seconds the sweep reads
// the first bytes of every page of the process's private read-write memory and reports the
// container headers it had not seen, so that a container the pool search missed shows where it
// lies. It only reads, through a copy that a page unmapped meanwhile cannot fault.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>

namespace ks::gfx::vk {

struct SweepSettings {
    std::uint64_t low = 0x10000;
    std::uint64_t high = 0x7FFFFFFDFFFF;
    // The game image's block, never swept (its containers are its own data, not copies).
    std::uint64_t image_start = 0;
    std::uint64_t image_size = 0;
};

// Where the game is when a sweep begins.
struct SweepMoment {
    std::int64_t frame = 0;
    bool fight_near = false;
};

struct SweepResult {
    int new_headers = 0;
    std::uint64_t steps = 0;  // pages read
    double ms = 0;
};

class MemorySweep {
public:
    static constexpr std::uint32_t least_size = 96;
    static constexpr std::uint32_t most_size = 64u << 20;
    static constexpr std::uint32_t reported_size = 256u << 10;  // larger ones get a line each
    static constexpr std::size_t most_remembered = 4096;

    using Print = std::function<void(const std::string&)>;

    MemorySweep(SweepSettings settings, Print print);

    // One walk of the address space.
    SweepResult sweep(SweepMoment moment);

    // The thread's body: sweeps every two seconds, at a low priority, until asked to stop.
    void run(std::stop_token stop, const std::function<SweepMoment()>& moment);

    bool has_seen(std::uint64_t address, std::uint32_t size) const {
        return seen_.contains({address, size});
    }

private:
    // The first bytes of one page; false when it cannot be read.
    bool look_at(std::uint64_t page, SweepMoment moment, SweepResult& result);

    const SweepSettings settings_;
    const Print print_;
    std::set<std::pair<std::uint64_t, std::uint32_t>> seen_;  // address and size
    int counted_ = 0;
};

}  // namespace ks::gfx::vk
