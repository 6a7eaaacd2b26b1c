// The shader and pipeline statistics of a run, printed when the renderer ends and every 3000
// frames: how pipelines were made (whole, or linked from libraries), what the driver refused, what
// held the render thread at a draw, and what the workers did ahead of the draws, so that a log
// tells where the first-use stalls came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/images/render_target_rows.h"
#include "gfx/vulkan/pipelines/pipeline_libraries.h"
#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/pipelines/pipelines_ahead.h"
#include "gfx/vulkan/pipelines/warm_up.h"
#include "gfx/vulkan/stages/shader_workers.h"

namespace ks::gfx::vk {

// The preparation of the store, when it ran: its own progress line and what it met.
struct PreparationExit {
    std::string report;                 // the preparation's progress line, titled for the exit
    std::uint64_t fight_frames = 0;     // that passed while it ran
    std::uint64_t workers_raised = 0;   // for a draw of the render thread that waited
    std::uint64_t container_waits = 0;  // loading-screen frames that waited for kept containers
    double container_ms = 0;
};

// The loading screens held for the workers, and the preparation's bar.
struct BarrierExit {
    std::uint64_t held = 0;
    double ms = 0;
    double longest_ms = 0;
    std::uint64_t time_outs = 0;
    std::uint64_t shown_again = 0;      // extra presents of a held loading screen
    std::uint64_t thin_bar_frames = 0;  // normal frames with the bar of a running preparation
};

// Pitch-linear copy targets that the game reads on the CPU.
struct ReadBackExit {
    std::uint64_t recorded = 0;
    std::uint64_t landed = 0, landed_bytes = 0;  // in guest memory
    double ms = 0;                               // of the render thread, landing them
    std::uint64_t dropped = 0;                   // the texture was finalized first
    std::uint64_t other_kind = 0;                // images of a kind not read back
    std::uint64_t over_limit = 0;                // met a frame slot holding its share
};

// The texture descriptor sets of the draws.
struct TextureSetExit {
    std::uint64_t reused = 0;      // after a full comparison of their lists
    std::uint64_t collisions = 0;  // hash hits with another list
    std::uint64_t dummies = 0;     // samplers of a texture of another kind than declared
};

struct ShaderStatistics {
    bool dynamic_vertex_input = true;
    std::uint32_t layouts = 0;       // now
    std::uint32_t layouts_read = 0;  // from vlayouts.bin at the start
    std::uint64_t layouts_new = 0;
    std::uint64_t layout_lookups = 0;
    PipelineCounts pipelines;
    LibraryMode mode = LibraryMode::whole;
    std::optional<LibraryCounts> libraries;  // with libraries in use
    bool skip_mode = false;                  // shader_wait = skip
    std::uint64_t draws_left_out = 0;        // for a stage or pipeline not ready
    std::uint64_t frames_left_out = 0;
    std::uint64_t left_out_for_stage = 0;
    std::uint64_t left_out_for_pipeline = 0;
    StageCounts stages;
    HandoverCounts handover;
    AheadCounts ahead;
    std::uint64_t predicted = 0;           // pipelines the look-ahead sent to the workers
    std::uint64_t predicted_not_made = 0;  // draws it met whose stages were not made yet
    double lookahead_ms = 0;
    std::optional<WarmUpCounts> warm;            // where the warm-up ran at this start
    ListCounts background;                       // the workers' background list
    std::optional<PreparationExit> preparation;  // while running or finished
    BarrierExit barrier;
    ReadBackExit read_backs;
    std::vector<RenderTargetRow> targets;  // KS_VK_RTLOG
    TextureSetExit texture_sets;
};

std::string shader_statistics(const ShaderStatistics& statistics);

}  // namespace ks::gfx::vk
