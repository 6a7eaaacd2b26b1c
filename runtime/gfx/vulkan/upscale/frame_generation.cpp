/*
 * Drives AMD's frame generation in two steps that must meet on the same frame. First prepare, run
 * with the upscaler, makes a context if none fits, configures it under a new frame id and records
 * the pass over depth and motion vectors. Then generate records the picture in between, provided
 * ready_for finds that the window picture and the prepared game frame match. Both steps use
 * frame_id_, so generate belongs to the latest prepare. A failed load, creation, setup or dispatch
 * ends in turn_off, after which both return false.
 */
#include "gfx/vulkan/upscale/frame_generation.h"

#include <algorithm>

#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

// A dispatch that could not describe the HUD-less picture counts as this AMD result.
constexpr std::uint32_t undescribed_result = 6;
// The brightest the window picture is taken to hold, for AMD's picture in between.
constexpr float max_luminance = 200.0f;

}  // namespace

FrameGeneration::FrameGeneration(AmdRuntime& runtime, VendorDevice device)
    : runtime_(runtime), device_(std::move(device)) {}

// Submitted command buffers may still use the context, so the device is made idle before it is
// destroyed.
FrameGeneration::~FrameGeneration() {
    if (context_) {
        device_.wait_idle();
        runtime_.calls().destroy(&context_, nullptr);
    }
}

// Leaves the context in place for the destructor; the -1 alone is what stops prepare and
// ready_for. Later calls print nothing, so the first reason is the one in the log.
void FrameGeneration::turn_off(const std::string& reason, std::uint32_t result) {
    if (state_ != -1) {
        if (result)
            core::buffered_printf("nvn_vk_fg: FSR frame generation is off: %s (AMD's result %u)\n",
                                  reason.c_str(), result);
        else
            core::buffered_printf("nvn_vk_fg: FSR frame generation is off: %s\n", reason.c_str());
    }
    state_ = -1;
}

bool FrameGeneration::make_context(const GenerationInputs& frame) {
    // The library is loaded and looked for only until a first context exists: success sets state_
    // to 1, and a failure sets it to -1, which keeps prepare from coming here again.
    if (state_ == 0) {
        if (const std::optional<std::string> reason = runtime_.load()) {
            turn_off(*reason);
            return false;
        }
        const AmdNames& names = runtime_.names();
        if (!runtime_.beside(names.frame_generation)) {
            turn_off(fmt::format("{} is not beside {}", names.frame_generation, names.loader));
            return false;
        }
    }
    // A context that no longer fits may still be in use by the GPU, hence the wait. The pointer is
    // cleared at once because the format check below can return early, and the destructor must not
    // find a destroyed context.
    if (context_) {
        device_.wait_idle();
        runtime_.calls().destroy(&context_, nullptr);
        context_ = nullptr;
    }
    const std::uint32_t format = amd_surface_format(frame.picture_format);
    if (!format) {
        turn_off("the window picture's format has no name in AMD's interface",
                 std::uint32_t(frame.picture_format));
        return false;
    }
    // Each dimension only grows: after 1280x720, a render size of 960x1080 gives 1280x1080. A
    // render size that goes up and down therefore settles on one context instead of remaking it
    // each time.
    const amd::Size max_render{std::max(max_render_.width, frame.render.width),
                               std::max(max_render_.height, frame.render.height)};
    amd::BackendVulkan backend{
        .device = device_.device, .gpu = device_.gpu, .get_device_proc = device_.get_device_proc};
    amd::Version version{{amd::type::frame_generation_version, &backend.header},
                         amd::frame_generation_api_version};
    amd::CreateFrameGeneration create{.flags = 0,
                                      .display = {frame.picture->width, frame.picture->height},
                                      .max_render = max_render,
                                      .back_buffer_format = format};
    // Completes the chain that AMD's library follows through header.next: the creation record,
    // then the version, then the Vulkan backend.
    create.header.next = &version.header;
    const std::uint32_t result = runtime_.calls().create(&context_, &create.header, nullptr);
    if (result != amd::ok || !context_) {
        context_ = nullptr;
        turn_off(
            "AMD's frame generation context was not created (the GPU or driver may not "
            "have it)",
            result);
        return false;
    }
    // Set with no context, and the result is not looked at: a refusal costs the messages and not
    // frame generation.
    amd::ConfigureMessages messages{
        .effect = amd::frame_generation_effect, .message = frame_generation_message, .level = 2};
    runtime_.calls().configure(nullptr, &messages.header);
    // Asked only for the log line below; a name that stays null is printed as not told.
    amd::QueryProviderVersion provider{.id = 0, .name = nullptr};
    runtime_.calls().query(&context_, &provider.header);
    state_ = 1;
    // Kept only once creation has succeeded, so that the fit test in prepare compares with the
    // context that exists.
    picture_ = *frame.picture;
    format_ = frame.picture_format;
    max_render_ = max_render;
    core::buffered_printf(
        "nvn_vk_fg: AMD frame generation %s ready: pictures of %dx%d (Vulkan format %d), scenes "
        "up to %dx%d\n",
        provider.name ? provider.name : "(version not told)", int(picture_.width),
        int(picture_.height), int(format_), int(max_render.width), int(max_render.height));
    return true;
}

bool FrameGeneration::prepare(const GenerationInputs& frame) {
    // A window picture not yet told only skips this run; frame generation stays on and a later run
    // can make the context.
    if (state_ == -1 || !frame.picture)
        return false;
    // The window picture must match exactly, but the render size need only stay within the largest
    // so far: 1100x620 fits a context made for 1280x720.
    const bool fits = context_ && frame.picture->width == picture_.width &&
                      frame.picture->height == picture_.height && frame.picture_format == format_ &&
                      frame.render.width <= max_render_.width &&
                      frame.render.height <= max_render_.height;
    if (!fits && !make_context(frame))
        return false;

    // No swapchain and no callbacks are given, as the present path calls generate itself. The id
    // is one ahead of frame_id_, which moves on only after this setup is accepted: the first run
    // configures id 1, then prepares and generates with 1.
    amd::ConfigureFrameGeneration configure{.swapchain = nullptr,
                                            .present_callback = nullptr,
                                            .present_context = nullptr,
                                            .generation_callback = nullptr,
                                            .generation_context = nullptr,
                                            .enabled = true,
                                            .hudless_given = false,
                                            .hudless = {},
                                            .rect = {0, 0, picture_.width, picture_.height},
                                            .frame_id = frame_id_ + 1};
    bool hudless_named = true;
    // A picture without the head-up display that has another format than the window picture is
    // quietly left out. One that has the right format but cannot be described is treated as a
    // failure further down.
    if (frame.hud_allowed && frame.hudless && frame.hudless->format == format_) {
        if (const auto hudless = amd_resource(*frame.hudless, amd::state::compute_read, false)) {
            configure.hudless = *hudless;
            configure.hudless_given = true;
        } else {
            hudless_named = false;
        }
    }
    std::uint32_t result = runtime_.calls().configure(&context_, &configure.header);
    if (result != amd::ok) {
        turn_off("AMD's frame generation took no setup without its swapchain", result);
        return false;
    }
    ++frame_id_;
    const auto depth = amd_resource(frame.depth, amd::state::compute_read, false);
    const auto motion = amd_resource(frame.motion, amd::state::compute_read, false);
    // Unusable planes are replaced as a pair: near 0 with far 100 becomes 0.1 and 5000, not 0.1
    // and 100.
    const NearFar planes = 0 < frame.near && frame.near < frame.far ? NearFar{frame.near, frame.far}
                                                                    : NearFar{0.1f, 5000.0f};
    // An image without a description must not be dereferenced, so the dispatch is skipped and the
    // result set by hand, which leads to the same failure branch as a refusal by AMD.
    if (!hudless_named || !depth || !motion) {
        result = undescribed_result;
    } else {
        amd::PrepareFrameGeneration dispatch{
            .frame_id = frame_id_,
            .cmd = frame.cmd,
            .render = {frame.render.width, frame.render.height},
            .jitter = {frame.jitter_px[0], frame.jitter_px[1]},
            .motion_scale = {float(frame.render.width), float(frame.render.height)},
            .frame_ms = frame.frame_ms,
            .reset = frame.reset,
            .near = planes.near,
            .far = planes.far,
            .vertical_fov = frame.vertical_fov,
            .view_space_to_meters = 1,
            .depth = *depth,
            .motion = *motion,
            .position = {frame.position[0], frame.position[1], frame.position[2]},
            .up = {frame.up[0], frame.up[1], frame.up[2]},
            .right = {frame.right[0], frame.right[1], frame.right[2]},
            .forward = {frame.forward[0], frame.forward[1], frame.forward[2]}};
        result = runtime_.calls().dispatch(&context_, &dispatch.header);
    }
    if (result != amd::ok) {
        turn_off("AMD's prepare pass failed", result);
        return false;
    }
    // Ties the context to this upscaler run; ready_for compares it with the run behind the window
    // picture.
    prepared_frame_ = frame.game_frame;
    return true;
}

// With frame 11 prepared, a window picture from run 12 is refused, since its motion vectors are
// not the ones the context holds. After a resize this stays false until prepare has remade the
// context for the new size.
bool FrameGeneration::ready_for(const VendorImage& window, std::int64_t upscaler_frame) const {
    return state_ == 1 && context_ && prepared_frame_ == upscaler_frame &&
           window.size.width == picture_.width && window.size.height == picture_.height &&
           window.format == format_;
}

bool FrameGeneration::generate(const GeneratorInputs& inputs) {
    if (!ready_for(inputs.window, inputs.upscaler_frame))
        return false;
    const auto window = amd_resource(inputs.window, amd::state::compute_read, false);
    const auto picture = amd_resource(inputs.picture, amd::state::unordered_access, true);
    // Starts as a failure, so that an image AMD's interface cannot describe ends in turn_off
    // without a dispatch.
    std::uint32_t result = undescribed_result;
    if (window && picture) {
        amd::DispatchFrameGeneration dispatch{.cmd = inputs.cmd,
                                              .present_colour = *window,
                                              .outputs = {*picture},
                                              .generated_count = 1,
                                              .reset = inputs.reset,
                                              .transfer_function = 0,
                                              .min_luminance = 0,
                                              .max_luminance = max_luminance,
                                              .rect = {0, 0, picture_.width, picture_.height},
                                              .frame_id = frame_id_};
        result = runtime_.calls().dispatch(&context_, &dispatch.header);
    }
    if (result != amd::ok) {
        turn_off("AMD's frame generation pass failed", result);
        return false;
    }
    return true;
}

}  // namespace ks::gfx::vk
