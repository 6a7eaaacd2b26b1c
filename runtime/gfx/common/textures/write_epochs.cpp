/*
 * Keeps a lasting record of guest writes, which the system reports only once. A scan takes the
 * written pages from the system and stamps them, at three grains, with a new epoch; later queries
 * read these stamps without asking the system again. A query is therefore only as fresh as the
 * last scan that covered its range.
 */
#include "gfx/common/textures/write_epochs.h"

#include <algorithm>

#include "base/env.h"

namespace ks::gfx {
namespace {

using platform::Clock;

// Adds its lifetime to a total, if asked to.
class Stopwatch {
public:
    Stopwatch(bool on, platform::Nanoseconds& total)
        : total_(on ? &total : nullptr), start_(on ? Clock::now() : Clock::time_point()) {}
    Stopwatch(const Stopwatch&) = delete;
    ~Stopwatch() {
        if (total_)
            *total_ += Clock::now() - start_;
    }

private:
    platform::Nanoseconds* total_;
    Clock::time_point start_;
};

// Calls visit(region number, first offset, last offset) for each region of a range that is not
// empty.
template <class Visit>
void for_each_region(std::uint64_t address, std::uint64_t size, Visit visit) {
    constexpr unsigned shift = WriteEpochs::regions;
    constexpr std::uint64_t last_offset = (1 << shift) - 1;
    // The last byte is included, so a range that ends on a region's boundary does not touch the
    // next. For 0x2000 bytes at 0x3ff000, region 0 is visited with offsets 0x3ff000 to 0x3fffff,
    // and region 1 with 0 to 0xfff.
    const std::uint64_t last = address + size - 1;
    for (std::uint64_t number = address >> shift; number <= last >> shift; ++number) {
        const std::uint64_t start = number << shift;
        visit(number, std::max(address, start) - start, std::min(last - start, last_offset));
    }
}

}  // namespace

WriteWatchSettings WriteWatchSettings::from_environment() {
    // Values other than 0 and 2 choose recent_frames, as does leaving the variable unset.
    const std::int64_t clusters = env::integer("KS_VK_TEXCLUSTER").value_or(1);
    return {.enabled = !env::is_set("KS_NO_WRITEWATCH"),
            .timed = env::integer("KS_VK_PREPTIME").value_or(0) != 0,
            .clusters = clusters == 0   ? Clusters::off
                        : clusters == 2 ? Clusters::last_batch
                                        : Clusters::recent_frames};
}

std::span<Epoch> WriteEpochs::Region::units(Grain grain, std::uint64_t first, std::uint64_t last) {
    // Offsets stay below 4 MB, so a shift by the region grain gives 0 and the span is `whole`
    // alone.
    Epoch* all = grain == pages ? by_page.data() : grain == blocks ? by_block.data() : &whole;
    return {all + (first >> grain), all + (last >> grain) + 1};
}

bool WriteEpochs::scan(std::uint64_t address, std::uint64_t size) {
    if (!settings_.enabled || size == 0)
        return false;
    const Stopwatch total(settings_.timed, timing_.total_time);
    ++timing_.scans;
    timing_.pages_scanned += ((address + size - 1) >> pages) - (address >> pages) + 1;

    found_.clear();
    const bool watched = [&] {
        const Stopwatch system(settings_.timed, timing_.system_time);
        return platform::take_written_pages(address, size, found_);
    }();
    // Raised before the marking, so that the pages found get an epoch greater than any that a
    // reader has noted. A scan that finds nothing leaves it alone.
    if (!found_.empty())
        ++current_;
    last_found_ = 0;
    for (const platform::PageRun run : found_) {
        mark(run);
        last_found_ += (run.end - run.start) >> pages;
    }
    return watched;
}

void WriteEpochs::mark(platform::PageRun run) {
    for_each_region(run.start, run.end - run.start, [&](auto number, auto first, auto last) {
        Region& region = regions_[number];
        // All three grains are stamped together, so a region's `whole` is never older than one of
        // its pages or blocks. recorded relies on this to skip regions.
        for (const Grain grain : {pages, blocks, regions})
            std::ranges::fill(region.units(grain, first, last), current_);
    });
}

Epoch WriteEpochs::recorded(std::uint64_t address, std::uint64_t size, Grain grain) {
    if (!settings_.enabled || size == 0)
        return unwatched;
    const Stopwatch total(settings_.timed, timing_.total_time);
    // A range never found written answers 1, which keeps it apart from `unwatched`.
    Epoch newest = first_epoch;
    for_each_region(address, size, [&](auto number, auto first, auto last) {
        const auto found = regions_.find(number);
        // The units are searched only if the region as a whole could raise the result.
        if (found != regions_.end() && found->second.whole > newest)
            newest = std::max(newest, std::ranges::max(found->second.units(grain, first, last)));
    });
    return newest;
}

}  // namespace ks::gfx
