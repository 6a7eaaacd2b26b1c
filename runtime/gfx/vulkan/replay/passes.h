// Render passes: opened lazily at the first draw or clear after the targets changed, ended when
// the command stream asks (a copy, a layout change, a dispatch, a submission), and the two clears
// of attachments. Drawn with dynamic rendering, or with render-pass objects and framebuffers on
// devices (or under KS_VK_RENDERPASS) that use them.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/images/framebuffers.h"
#include "gfx/vulkan/images/pass_index.h"
#include "gfx/vulkan/images/render_target_rows.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/pipelines/pipeline_source.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/replay/pass_geometry.h"

namespace ks::gfx::vk {

// The pass lines and the split of long command buffers, read once.
struct PassLogSettings {
    bool shapes = false;        // KS_VK_PASSLOG: a line for each distinct pass shape
    bool targets = false;       // KS_VK_RTLOG: the render-target rows of the exit report
    std::int64_t ui_frame = 0;  // KS_VK_UILOG: a line for each pass of this frame (0: none)
    bool summaries = true;      // KS_VK_FLASHLOG: the frame's pass rows for the flash report
    std::optional<std::int64_t> split;  // KS_VK_SPLIT; unset: chosen after each frame
    int target_rate = 60;               // the frames a second the game is held to

    static PassLogSettings from_environment();
};

// How far the replay has come, for the pass lines and the split.
struct PassProgress {
    std::int64_t draws = 0, dispatches = 0;
};

// The draws a command buffer holds before the next pass submits it first: the switch's value,
// else 180 after a frame of at least 1200 draws while the game runs at 121 frames a second or
// more, else none.
std::int64_t split_after(const PassLogSettings& settings, std::int64_t last_frame_draws);

struct PassCounters {
    std::uint64_t passes = 0;
    std::uint64_t clears = 0;
    std::uint64_t render_passes_made = 0;
    // passes with scaled attachments of both classes while the scene's scale is not the picture's
    std::uint64_t mixed_scales = 0;
    // KS_VK_UI_NATIVE: scaled depth targets left out under colour targets of the game's size
    std::uint64_t depth_left_out = 0;
    std::uint64_t splits = 0;  // command buffers submitted before a pass for their length
};

// A pass of the frame as the flash report lists it, one for each time a pass began.
struct PassSummary {
    AreaSize area;
    VkFormat format = VK_FORMAT_UNDEFINED;  // of the first colour target, or of the depth one
    std::uint32_t nvn_format = 0;           // the game's format of that target
    std::uint32_t colours = 0;
    bool depth = false;
    bool window = false;          // its first colour target is a window texture
    std::int64_t first_draw = 0;  // the frame's draws when it opened
};

// The occlusion queries of the game's sample counters run inside passes: told before a pass opens
// (room may be made there), once it is open, and before it ends.
class PassQueries {
public:
    virtual ~PassQueries() = default;
    virtual void pass_opening() = 0;
    virtual void pass_opened(VkCommandBuffer cmd) = 0;
    virtual void pass_closing(VkCommandBuffer cmd) = 0;
};

class Passes final : public FrameListener {
public:
    // With render-pass objects, `pipelines` makes the render passes, so that the pipelines drawn
    // in a pass are made for it; without it the passes keep their own.
    Passes(const Device& device, CommandStream& stream, Textures& textures,
           Framebuffers& framebuffers, const DrawState& state, bool render_pass_objects,
           PipelineSource* pipelines = nullptr);
    ~Passes() override;  // once the GPU is idle

    Passes(const Passes&) = delete;
    Passes& operator=(const Passes&) = delete;

    // Opens a pass for the bound targets unless one is open. False when there is nothing to draw
    // into; no pass is open then.
    bool begin();
    bool is_open() const { return open_; }
    AreaSize area() const { return area_; }
    // The resolution scale of the open pass's attachments (those of the first one attached).
    PassScale scale() const { return scale_; }
    // Whether the open pass's colour target 0 is drawn at the game's size.
    bool colour0_at_game_size() const {
        return colours_[0].image && !colours_[0].image->info().scale.scaled;
    }
    // The formats of the open pass's attachments, for the pipeline key.
    TargetFormats formats() const;
    // A draw of the open pass wrote storage memory: the pass ends with a barrier for it.
    void note_storage_written() { storage_written_ = true; }
    bool storage_written() const { return open_ && storage_written_; }

    // The game bound other targets: the open pass ends, and a new serial starts.
    void targets_changed();
    std::uint32_t target_serial() const { return serial_; }

    // A clear of some of a format's channels only is not an attachment clear: it comes back as
    // the clear of the texture's rectangle that the caller makes.
    std::optional<cmd::ClearTexture> clear_colour(const cmd::ClearColor& clear);
    void clear_depth_stencil(const cmd::ClearDepthStencil& clear);
    // Colour target 0 of the open pass cleared to opaque black in these rectangles of its own
    // pixels: the bars beside a picture narrower than the pass.
    void clear_bars(std::span<const PixelRectangle> bars);

    void end_pass(VkCommandBuffer cmd) override;

    // The stencil clear under a partial write mask, which clear commands cannot make: a draw of
    // the draw path's inside the open pass (mask, value, rectangle of the pass's texels). False
    // when it could not be drawn. Without one such clears are reported as not implemented.
    using StencilClear = std::function<bool(std::uint32_t, std::uint32_t, const PixelRectangle&)>;
    void set_stencil_clear(StencilClear clear) { stencil_clear_ = std::move(clear); }
    // A ClearColor of some channels, drawn over its rectangle (of the pass's texels) in the open
    // pass; false when it could not be, and the texels change on the CPU instead.
    using MaskedClear = std::function<bool(const cmd::ClearColor&, const PixelRectangle&)>;
    void set_masked_clear(MaskedClear clear) { masked_clear_ = std::move(clear); }

    void set_queries(PassQueries* queries) { queries_ = queries; }
    // KS_VK_PASSTIME: a stamp before each pass, of its kind.
    void set_pass_times(PassTimes* times) { times_ = times; }
    // The pass-dump test's index: a row for each pass of the dumped frame, with the draws of the
    // frame when it opened and when it ended.
    void set_index(PassIndex* index, std::function<std::int64_t()> draws) {
        index_ = index;
        draws_ = std::move(draws);
    }

    // The pass lines, written to `sink` (the console without one), and the split.
    using Sink = std::function<void(std::string_view)>;
    void set_log(PassLogSettings settings, std::function<PassProgress()> progress, Sink sink = {});
    // Before a draw collects its bindings: with no pass open, a command buffer holding as many
    // draws as the split allows is submitted, so that the next pass begins in a new one.
    void split_if_due();
    // After the present, with the draws of the frame and the frame rate asked for now (the
    // settings panel may change it): the split of the next one.
    // `fight`: the frame was one of a fight, and so are the passes of the next one.
    void frame_drawn(std::int64_t draws, int target_rate, bool fight = false) {
        log_settings_.target_rate = target_rate;
        fight_ = fight;
        split_ = split_after(log_settings_, draws);
    }
    std::int64_t split() const { return split_; }
    // Whether the split in force was chosen after the frame (KS_VK_SPLIT unset) for its length.
    bool split_chosen() const { return !log_settings_.split && split_ > 0; }

    void slot_opened(int slot, VkCommandBuffer cmd) override;

    const PassCounters& counters() const { return counters_; }
    // KS_VK_RTLOG: the passes by the shape of their targets.
    const RenderTargetRows& target_rows() const { return target_rows_; }

    // The frame's passes since `new_frame`, the first `summaries_kept` of them listed while the
    // flash report is on.
    static constexpr std::size_t summaries_kept = 48;
    const std::vector<PassSummary>& frame_summaries() const { return summaries_; }
    std::uint32_t frame_passes() const { return frame_passes_; }
    void new_frame() {
        summaries_.clear();
        frame_passes_ = 0;
        frame_pass_number_ = 0;
    }

private:
    void summarise();
    void log_pass();
    void count_targets();
    PassKind pass_kind() const;
    // The first attached colour target (colour_target_count without one) and how many there are.
    std::pair<std::uint32_t, std::uint32_t> attached_colours() const;
    // Whether the first colour target of the open pass is one of the window's textures.
    bool window_target(std::uint32_t first_index) const;
    void emit(const std::string& text) const;

    struct Attachment {
        Image* image = nullptr;
        VkImageView view = VK_NULL_HANDLE;
        VkFormat format = VK_FORMAT_UNDEFINED;  // of the view
        VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    };
    // What makes render passes differ: formats, samples and layouts of each attachment.
    using PassKey = std::tuple<std::array<VkFormat, colour_target_count + 1>, std::uint32_t,
                               std::array<VkImageLayout, colour_target_count + 1>>;

    std::optional<Attachment> attach(const ViewedTexture& target, ImageLayout layout);
    VkRenderPass render_pass(const PassKey& key, std::uint32_t colours);
    std::optional<PixelRectangle> game_clear_area(std::uint32_t target) const;
    std::optional<PixelRectangle> clear_area() const;

    const Device& device_;
    const DeviceCalls& vk_;
    CommandStream& stream_;
    Textures& textures_;
    Framebuffers& framebuffers_;
    const DrawState& state_;
    const bool render_pass_objects_;
    PipelineSource* const pipelines_;

    void write_index_row();

    StencilClear stencil_clear_;
    MaskedClear masked_clear_;
    PassQueries* queries_ = nullptr;
    PassTimes* times_ = nullptr;
    PassIndex* index_ = nullptr;
    std::function<std::int64_t()> draws_;
    std::int64_t first_draw_ = 0;
    // The targets' textures as the pass opened: the game may bind others before it ends.
    std::array<const nvn_texture*, colour_target_count + 1> pass_textures_{};
    bool open_ = false;
    bool storage_written_ = false;
    std::array<VkFormat, colour_target_count> colour_formats_{};
    AreaSize area_;
    PassScale scale_;
    std::array<Attachment, colour_target_count> colours_{};
    Attachment depth_{};
    std::uint32_t serial_ = 1;
    std::map<PassKey, VkRenderPass> render_passes_;
    PassCounters counters_;
    std::vector<PassSummary> summaries_;
    std::uint32_t frame_passes_ = 0;

    PassLogSettings log_settings_;
    std::function<PassProgress()> progress_;
    Sink sink_;
    std::int64_t split_ = 0;
    std::int64_t draws_at_slot_open_ = 0;
    std::vector<std::uint64_t> logged_shapes_;
    RenderTargetRows target_rows_;
    bool fight_ = false;  // the passes are of a fight frame
    std::int64_t frame_pass_number_ = 0;
};

}  // namespace ks::gfx::vk
