// The walk ahead of a batch: before the batch's lists are replayed, their records are walked once,
// cheaply, tracking only the state that decides a draw's graphics pipeline, and each draw's state
// goes to the pipeline predictor, which has the pipelines made on its workers meanwhile. The walk
// follows the look-ahead chain of each list and never touches the GPU. Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "gfx/common/command_lists.h"
#include "gfx/vulkan/stages/pipeline_predictor.h"

namespace ks::gfx::vk {

struct LookaheadCounters {
    std::uint64_t batches = 0;
    std::uint64_t lists = 0;
    std::uint64_t draws = 0;            // handed to the predictor
    std::uint64_t unknown_handles = 0;  // skipped: no list has the handle any more
    std::uint64_t cut_short = 0;        // walks ended by a record that cannot be one
    std::chrono::nanoseconds time{};
};

class LookaheadScan {
public:
    // With dynamic vertex input, the vertex buffers and streams are no part of a pipeline.
    LookaheadScan(CommandLists& lists, PipelinePredictor& predictor, bool vertex_input_dynamic)
        : lists_(lists), predictor_(predictor), vertex_input_dynamic_(vertex_input_dynamic) {}

    // Walks the lists of a batch in order; the state goes on from one to the next.
    void scan_batch(std::span<const CommandHandle> handles, LookaheadState& state);

    // One list, at a depth of calls: 0 for a handle the game submitted.
    void scan(CommandHandle handle, unsigned depth, LookaheadState& state);

    const LookaheadCounters& counters() const { return counters_; }

private:
    struct Walk;

    CommandLists& lists_;
    PipelinePredictor& predictor_;
    const bool vertex_input_dynamic_;
    LookaheadCounters counters_;
};

// The hash of a pass signature by which pipelines are keyed.
std::uint32_t pass_signature_hash(const PassSignature& signature);

}  // namespace ks::gfx::vk
