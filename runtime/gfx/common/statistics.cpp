/*
 * Holds the process's one set of counters and its frame count, initialised at compile time so that
 * they are usable before any dynamic initialiser runs.
 */
#include "gfx/common/statistics.h"

namespace ks::gfx {
namespace {

constinit Statistics process_statistics;
constinit std::atomic<std::int64_t> presented_frames = 0;

}  // namespace

Statistics& statistics() { return process_statistics; }

std::int64_t nvn_presented_frames() { return presented_frames; }

void nvn_set_presented_frames(std::int64_t frames) { presented_frames = frames; }

// The two adds are separate, so a concurrent report may see the time without its call.
void nvn_perf_add(TimeCategory category, platform::Nanoseconds time) {
    process_statistics.nanoseconds.add(category, time.count());
    process_statistics.calls.add(category);
}

}  // namespace ks::gfx
