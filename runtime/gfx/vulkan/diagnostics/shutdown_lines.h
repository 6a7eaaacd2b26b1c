// The lines the renderer's shutdown prints about what it destroyed and what some parts did in the
// run, from figures the parts keep. Each line that appears only under a condition answers an
// empty text otherwise.
#pragma once

#include <cstdint>
#include <string>

namespace ks::gfx::vk {

// Render passes and framebuffers, made where the device draws with render-pass objects (or under
// KS_VK_RENDERPASS); the line appears when any was made or the renderer drew with them.
struct RenderPassFigures {
    bool in_use = false;
    std::uint64_t render_passes = 0;
    std::uint64_t framebuffers = 0;
    std::uint64_t live_framebuffers = 0;  // still cached when the shutdown began
};
std::string render_pass_line(const RenderPassFigures& figures);

std::string tessellation_line(std::uint64_t draws, std::uint64_t pipelines);

// What the draws' shadow of the command buffer's state (KS_VK_DYNSHADOW) recorded and left out.
struct ShadowFigures {
    struct Tally {
        std::uint64_t recorded = 0, left_out = 0;
    };
    bool on = true;
    Tally dynamic, pipelines, topologies, vertex_inputs, vertex_buffers, index_buffers;
};
std::string shadow_line(const ShadowFigures& figures);

// Passes whose attachments were of both scales, when there were any.
std::string mixed_scale_line(std::uint64_t passes, float scene, float picture);

// Indirect draws whose count a finished compute buffer held, read from its mapping: the line
// appears where submissions make compute writes visible to the host (KS_VK_HOSTCOUNT).
struct CompletedCountFigures {
    bool on = false;
    std::uint64_t empty = 0;  // a count of 0: nothing drawn
    std::uint64_t nonempty = 0;
};
std::string completed_count_line(const CompletedCountFigures& figures);

// Textures made after a present ahead of their first draw, and those made or read back at a draw.
struct TextureUseFigures {
    std::uint64_t made_ahead = 0;
    std::uint64_t made_ahead_bytes = 0;
    double made_ahead_ms = 0;
    double longest_walk_ms = 0;  // the walk after one present
    std::uint64_t at_use = 0;
    double at_use_ms = 0;
    std::uint64_t at_use_in_fights = 0;
    double at_use_in_fights_ms = 0;
};
std::string texture_use_line(const TextureUseFigures& figures);

// What the resolution scale cost and changed. Only `mixed_scale_line` and the translations made
// ahead are said at a scale of 1.
struct ScaleFigures {
    bool scaled = false;  // the scale, the upscaler's divisor or the wide-screen factor is not 1
    float scale = 1;
    bool ui_native = false;            // KS_VK_UI_NATIVE
    std::uint64_t depth_left_out = 0;  // scaled depth targets left out under native colour ones
    std::uint64_t kept_at_game_size = 0;
    std::uint64_t mist_depth_reads = 0;  // KS_VK_MISTDEPTH
    std::uint64_t store_full_draws = 0;  // KS_VK_STOREFULL
    std::uint64_t scaled_images = 0;
    std::uint64_t scaled_bytes = 0;
    std::uint64_t scaled_fragment_stages = 0;
    std::uint64_t reading_position = 0;  // of them, those that read the pixel position
    std::uint64_t fetching_texels = 0;   // and those that fetch texels by integer position
    std::uint64_t uploads = 0;           // into a scaled image
    std::uint64_t read_backs = 0;        // from one
    std::uint64_t copies = 0;            // copies and blits touching one
    // KS_VK_RS_PREP: translations for another scale or aspect, made ahead.
    std::uint64_t ahead_made = 0, ahead_cached = 0, ahead_not_reached = 0, ahead_stages = 0;
    std::uint64_t halvings = 0;  // 2:1 steps at the present, above a scale of 1
    std::uint64_t unhalved = 0;  // presents whose format cannot be blitted linearly
};
std::string scale_lines(const ScaleFigures& figures);

// The compute pass that applies indirect draw counts where the device has no count commands;
// the line appears when it ran or refused a request.
struct IndirectCountFigures {
    std::uint64_t passes = 0;
    std::uint64_t records = 0;
    std::uint64_t refused = 0;
};
std::string indirect_count_line(const IndirectCountFigures& figures);

// The game's indirect draws: where their records were read, and what the CPU read although a
// compute program wrote it; the line appears when the game made any.
struct IndirectDrawFigures {
    std::uint64_t draws = 0;
    std::uint64_t from_buffer = 0;  // records read by the GPU where compute wrote them
    std::uint64_t from_ring = 0;    // records copied, the count read by the GPU
    std::uint64_t direct = 0;       // records read on the CPU, drawn one by one
    std::uint64_t empty = 0;
    std::uint64_t refused = 0;    // draws left out, the draw path could not prepare them
    std::uint64_t read_back = 0;  // records a compute program wrote, read on the CPU
    std::uint64_t fallbacks = 0;  // planned on the GPU, drawn directly after all
};
std::string indirect_draw_line(const IndirectDrawFigures& figures);

// The object motion vectors' pipelines, made off the render thread, and the pass that draws with
// them; the line appears when a pipeline was asked for or the pass ran.
struct MotionPipelineFigures {
    std::uint64_t made = 0;
    std::uint64_t failed = 0;   // the translation, the compile or the driver failed
    std::uint64_t refused = 0;  // stages that read storage buffers or textures, or undescribed
    double ms = 0;              // the compile thread's time in all
    std::uint64_t passes = 0;
    std::uint64_t drawn = 0;
};
std::string motion_pipeline_line(const MotionPipelineFigures& figures);

// The ASTC blocks the CPU decoded with HDR endpoints (clamped) or found invalid.
std::string astc_line(std::uint64_t hdr, std::uint64_t invalid);

// The white-flash detector's run, when it was on.
struct FlashFigures {
    std::uint64_t looked_at = 0;
    std::uint64_t flashes = 0;
    std::uint64_t jumps = 0;  // counted only when the detector is asked for them
};
std::string flash_line(const FlashFigures& figures);

struct DrawingPartFigures {
    std::uint64_t images = 0;  // still listed when the shutdown began
    std::uint64_t pipelines = 0;
    std::uint64_t shader_modules = 0;
    std::uint64_t samplers = 0;
    std::uint64_t lost_bytes = 0;  // of block space, to fragmentation records
};
std::string drawing_part_line(const DrawingPartFigures& figures);

}  // namespace ks::gfx::vk
