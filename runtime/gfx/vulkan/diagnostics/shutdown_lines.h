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

// Passes whose attachments were of both scales, when there were any.
std::string mixed_scale_line(std::uint64_t passes, float scene, float picture);

// The compute pass that applies indirect draw counts where the device has no count commands;
// the line appears when it ran or refused a request.
struct IndirectCountFigures {
    std::uint64_t passes = 0;
    std::uint64_t records = 0;
    std::uint64_t refused = 0;
};
std::string indirect_count_line(const IndirectCountFigures& figures);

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
