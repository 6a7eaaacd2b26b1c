// The pipelines of earlier runs, listed in pipes.bin, made again by the shader workers before they
// take their first job: their stages come from their records and the pipelines from the driver's
// pipeline cache, so that a second run draws without making anything. The first batch waits for
// them and prints how it went, once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"

namespace ks::gfx::vk {

struct AheadCounts {
    std::uint64_t made = 0;     // entries whose stages were there, made or found made
    std::uint64_t missing = 0;  // entries without their stage files
    std::uint64_t stages = 0;   // stages taken from their records
    std::size_t listed = 0;
    double ms = 0;  // from the start until the last worker was done
};

class PipelinesAhead {
public:
    // `workers` is how many threads run `work`; the last of them to finish sets the event.
    PipelinesAhead(StageTable& stages, PipelineTable& pipelines, std::vector<PipeRecord> listed,
                   unsigned workers);

    // Each worker's first task: takes entries one at a time until none is left.
    void work();

    // The "made ahead" event: set once every worker is done.
    bool done() const;
    bool wait(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

    AheadCounts counts() const;

    // At the first batch or at shutdown, whichever comes first: waits for the event and gives the
    // report line, and the list is let go. Later calls give nothing.
    std::optional<std::string> report_once();

private:
    void make(const PipeRecord& record);

    StageTable& stages_;
    PipelineTable& pipelines_;
    std::vector<PipeRecord> listed_;
    const unsigned workers_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    std::atomic<std::size_t> next_ = 0;
    std::atomic<bool> reported_ = false;
    mutable std::mutex lock_;
    std::condition_variable done_signal_;
    unsigned finished_ = 0;
    AheadCounts counts_;
};

}  // namespace ks::gfx::vk
