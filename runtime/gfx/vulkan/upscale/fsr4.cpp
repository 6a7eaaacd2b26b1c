/*
 * Upscales a frame with FSR 4 through AMD's loader. Each evaluate goes through start, which checks
 * the GPU, the libraries and the device once and picks a version; it then makes a context if the
 * current one does not fit, describes the four images and records the dispatch. A replaced context
 * is handed to retired_ with the game frame, as the GPU may still be using it. A failure on the
 * way sets state_ to -1, and from then on evaluate returns false.
 */
#include "gfx/vulkan/upscale/fsr4.h"

#include <algorithm>
#include <cmath>

#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t most_versions = 16;
constexpr std::size_t names_text_limit = 255;

// Passed by address as the device of the version query, so the library reads it by its layout: the
// order of the fields must stay.
struct DeviceRecord {
    VkDevice device;
    VkPhysicalDevice gpu;
    PFN_vkGetDeviceProcAddr get_device_proc;
};

// Only these two float formats count as HDR; another colour format is taken as SDR. The answer is
// part of a context's creation flags, so a change of it needs a new context.
bool hdr_format(VkFormat format) {
    return format == VK_FORMAT_B10G11R11_UFLOAT_PACK32 || format == VK_FORMAT_R16G16B16A16_SFLOAT;
}

}  // namespace

Fsr4Upscaler::Fsr4Upscaler(AmdRuntime& runtime, VendorDevice device)
    : runtime_(runtime), device_(std::move(device)), retired_(device_, [this](Context* context) {
          // Frees what make_context gave up with release(): AMD's context first, while the record
          // still holds its handle, then the record itself.
          runtime_.calls().destroy(&context->handle, nullptr);
          delete context;
      }) {}

// Retired contexts go first, then the one in use. Its handle has to be destroyed through the
// runtime before the smart pointer frees the record that holds it.
Fsr4Upscaler::~Fsr4Upscaler() {
    retired_.destroy_all();
    if (context_ && context_->handle) {
        device_.wait_idle();
        runtime_.calls().destroy(&context_->handle, nullptr);
    }
}

void Fsr4Upscaler::turn_off(const std::string& reason, std::uint32_t result) {
    if (state_ != -1) {
        if (result)
            core::buffered_printf(
                "nvn_vk_fsr4: FSR 4 is off, FSR 3.1 takes its place: %s (AMD's result %u)\n",
                reason.c_str(), result);
        else
            core::buffered_printf("nvn_vk_fsr4: FSR 4 is off, FSR 3.1 takes its place: %s\n",
                                  reason.c_str());
    }
    state_ = -1;
}

bool Fsr4Upscaler::start() {
    // The checks run once: 1 answers true and -1 false without trying again.
    if (state_ != 0)
        return state_ == 1;
    // Comes before the load, so that this upscaler does not load AMD's library on another maker's
    // GPU.
    if (device_.vendor_id != amd_vendor) {
        turn_off("this is not an AMD GPU");
        return false;
    }
    if (const std::optional<std::string> reason = runtime_.load()) {
        turn_off(*reason);
        return false;
    }
    const AmdNames& names = runtime_.names();
    if (!runtime_.beside(names.upscaler)) {
        turn_off(fmt::format("{} is not beside {} (FSR 4 is in that one)", names.upscaler,
                             names.loader));
        return false;
    }
    if (!device_.made_for_fsr4) {
        turn_off("the device was made before the DLLs were found");
        return false;
    }
    const DeviceRecord record{device_.device, device_.gpu, device_.get_device_proc};
    std::uint64_t count = 0;
    amd::QueryVersions query{.create_type = amd::type::create_upscale,
                             .device = &record,
                             .count = &count,
                             .ids = nullptr,
                             .names = nullptr};
    // The query is made twice: with null arrays it gives the number of versions, then it fills the
    // ids and names. The count is shared by pointer and cut to the arrays' length first, so 20
    // versions would be read as 16.
    std::uint32_t result = runtime_.calls().query(nullptr, &query.header);
    std::array<std::uint64_t, most_versions> ids{};
    std::array<const char*, most_versions> version_names{};
    if (result == amd::ok && count > 0) {
        count = std::min<std::uint64_t>(count, most_versions);
        query.ids = ids.data();
        query.names = version_names.data();
        result = runtime_.calls().query(nullptr, &query.header);
    }
    // Catches a failure of either query, and also a success that lists nothing.
    if (result != amd::ok || count == 0) {
        turn_off("AMD's library lists no upscaler for this device", result);
        return false;
    }
    std::string offered;
    int chosen = -1;
    for (std::uint64_t i = 0; i < count; ++i) {
        // A null name becomes an empty text, which cannot begin with '4'. The chosen entry
        // therefore has a real name, and making a string of it below is valid.
        const char* name = version_names[i] ? version_names[i] : "";
        if (!offered.empty())
            offered += ", ";
        offered += name;
        // The first match wins and only the first character counts: of 3.1.4, 4.0.2 and 4.0.1 the
        // second is chosen. The loop still runs on to collect the names for the log.
        if (chosen < 0 && name[0] == '4')
            chosen = int(i);
    }
    // Shortens the log text alone; the choice is already made.
    offered.resize(std::min(offered.size(), names_text_limit));
    if (chosen < 0) {
        core::buffered_printf("nvn_vk_fsr4: versions offered here: %s\n", offered.c_str());
        turn_off(
            "AMD's library offers no FSR 4 for this GPU and driver (Radeon RX 6000 or newer, "
            "Adrenalin 26.10.1 or newer)");
        return false;
    }
    version_id_ = ids[chosen];
    version_name_ = std::string(version_names[chosen]).substr(0, 31);
    state_ = 1;
    core::buffered_printf(
        "nvn_vk_fsr4: FSR %s ready (the player's DLLs in %s; versions offered: %s)\n",
        version_name_.c_str(), runtime_.folder_text().c_str(), offered.c_str());
    return true;
}

bool Fsr4Upscaler::make_context(const UpscaleFrame& frame, bool hdr) {
    amd::Size render{frame.render.width, frame.render.height};
    amd::Size upscale{frame.output_size.width, frame.output_size.height};
    if (context_) {
        // The new context covers the old limits as well as this frame: 1280x720 followed by
        // 960x1080 gives 1280x1080. That holds too when only the colour range has changed, so
        // sizes seen before do not force another one.
        render = {std::max(render.width, max_render_.width),
                  std::max(render.height, max_render_.height)};
        upscale = {std::max(upscale.width, max_upscale_.width),
                   std::max(upscale.height, max_upscale_.height)};
        // Ownership passes to retired_ and context_ is empty from here, so a failed creation below
        // leaves no context in use.
        retired_.retire(context_.release(), frame.game_frame);
    }
    // On the heap because the records inside point at each other: creation, version, backend, then
    // the version chosen in start. Their addresses stay the same when the pointer is moved into
    // context_.
    auto context = std::make_unique<Context>();
    context->create.flags = amd::upscale_flags | (hdr ? 1u : 0u);
    context->create.max_render = render;
    context->create.max_upscale = upscale;
    context->create.message = upscale_message;
    context->version = {{amd::type::upscale_version, nullptr}, amd::upscale_api_version};
    context->backend.device = device_.device;
    context->backend.gpu = device_.gpu;
    context->backend.get_device_proc = device_.get_device_proc;
    context->override_version.id = version_id_;
    context->create.header.next = &context->version.header;
    context->version.header.next = &context->backend.header;
    context->backend.header.next = &context->override_version.header;
    const std::uint32_t result =
        runtime_.calls().create(&context->handle, &context->create.header, nullptr);
    if (result != amd::ok || !context->handle) {
        turn_off("the FSR 4 context was not created", result);
        return false;
    }
    // The context and its limits are stored together and only after success, as evaluate judges
    // the next frame by them.
    context_ = std::move(context);
    max_render_ = render;
    max_upscale_ = upscale;
    hdr_ = hdr;
    ++contexts_made_;
    core::buffered_printf(
        "nvn_vk_fsr4: context %lld made: FSR %s, up to %dx%d to %dx%d, %s colour\n",
        static_cast<long long>(contexts_made_), version_name_.c_str(), int(render.width),
        int(render.height), int(upscale.width), int(upscale.height), hdr ? "HDR" : "SDR");
    return true;
}

bool Fsr4Upscaler::evaluate(const UpscaleFrame& frame) {
    if (!start())
        return false;
    const bool hdr = hdr_format(frame.colour.format);
    // Smaller sizes reuse the context: a 1440x810 render fits one made for 1920x1080. A larger
    // width or height, or a switch between HDR and SDR, makes a new one.
    if (!context_ || frame.render.width > max_render_.width ||
        frame.render.height > max_render_.height || frame.output_size.width > max_upscale_.width ||
        frame.output_size.height > max_upscale_.height || hdr != hdr_)
        if (!make_context(frame, hdr))
            return false;

    const auto colour = amd_resource(frame.colour, amd::state::compute_read, true);
    const auto depth = amd_resource(frame.depth, amd::state::compute_read, true);
    const auto motion = amd_resource(frame.motion, amd::state::compute_read, false);
    const auto output = amd_resource(frame.output, amd::state::unordered_access, true);
    // All four descriptions are tested before the dispatch dereferences them. Each is paired with
    // its image by pointer, so that the log can tell the format that was not taken.
    for (const auto& [described, image] :
         {std::pair{&colour, &frame.colour}, std::pair{&depth, &frame.depth},
          std::pair{&motion, &frame.motion}, std::pair{&output, &frame.output}})
        if (!*described) {
            core::buffered_printf(
                "nvn_vk_fsr4: an image has Vulkan format %d, which AMD's interface has no name "
                "for\n",
                int(image->format));
            turn_off("an image format AMD's interface cannot take");
            return false;
        }
    // Exposure and both masks are left empty. The motion scale is the render size, so a vector of
    // 0.25 across 1280 pixels counts as 320.
    amd::DispatchUpscale dispatch{
        .cmd = frame.cmd,
        .colour = *colour,
        .depth = *depth,
        .motion = *motion,
        .exposure = {},
        .reactive = {},
        .transparency = {},
        .output = *output,
        .jitter = {frame.jitter_px[0], frame.jitter_px[1]},
        .motion_scale = {float(frame.render.width), float(frame.render.height)},
        .render = {frame.render.width, frame.render.height},
        .upscale = {frame.output_size.width, frame.output_size.height},
        .sharpen = false,
        .sharpness = 0,
        .frame_ms = frame.frame_ms,
        .pre_exposure = 1,
        .reset = frame.reset,
        .near = frame.near,
        .far = frame.far,
        .vertical_fov = frame.vertical_fov,
        .view_space_to_meters = 1,
        .flags = 0};
    const std::uint32_t result = runtime_.calls().dispatch(&context_->handle, &dispatch.header);
    if (result != amd::ok) {
        turn_off("an FSR 4 frame failed", result);
        return false;
    }
    // The old value is compared, so only the first recorded frame is logged, while frames_ counts
    // each one that succeeded.
    if (frames_++ == 0)
        core::buffered_printf(
            "nvn_vk_fsr4: first FSR 4 frame, %dx%d to %dx%d, jitter %.3f, %.3f px, near %.3f, far "
            "%.1f\n",
            int(frame.render.width), int(frame.render.height), int(frame.output_size.width),
            int(frame.output_size.height), double(frame.jitter_px[0]), double(frame.jitter_px[1]),
            double(frame.near), double(frame.far));
    return true;
}

}  // namespace ks::gfx::vk
