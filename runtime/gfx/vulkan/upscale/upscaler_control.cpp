/*
 * Owns the upscaler's pieces and keeps them in step with the chosen mode. start() stores the
 * renderer's parts and, when the pass texts loaded, builds FSR, the vendors, the motion pass and
 * the scene watch; change() switches modes afterwards, or builds the same pieces late if the game
 * began with the upscaler off. generate() makes the in-between picture from the window and what
 * the last FSR run left. mode_, parts_ and fsr_texts_ tie these together: until start() has stored
 * parts_, change() does nothing.
 */
#include "gfx/vulkan/upscale/upscaler_control.h"

#include <atomic>
#include <utility>

#include "base/env.h"
#include "core/exit.h"
#include "core/trace.h"
#include "gfx/vulkan/images/image.h"
#include "gfx/vulkan/replay/draws/dynamic_state.h"
#include "gfx/vulkan/upscale/modes.h"
#include "gfx/vulkan/upscale/upscaler_choice.h"
#include "gfx/vulkan/upscale/vendor_device.h"

namespace ks::gfx::vk {

// Every family falls back on FSR 3.1, so its passes decide whether the scene is drawn under the
// upscaler's ratio.
UpscalerControl::UpscalerControl(UpscalerControlSettings settings)
    : settings_(std::move(settings)), mode_(settings_.mode) {
    // fsr_texts_ has three states: empty (not asked for, as the mode was off), an error, and the
    // loaded texts. start() and change() tell them apart.
    if (UpscalerChoice::of(settings_.mode).family != UpscalerFamily::off)
        fsr_texts_ = settings_.fsr_passes();
}

UpscalerControl::~UpscalerControl() = default;

// The refusal is kept for scene_scale_of, which gives the plain picture scale while there is one.
void UpscalerControl::check_device(const Device& device) {
    device_refusal_ = fsr_device_refusal(device);
}

float UpscalerControl::scene_scale_of(float picture) const {
    const int quality = upscaler_quality(mode_);
    // The scene shrinks just when FSR can bring it back up. With missing texts, a refusing device
    // or an FSR that is off (-1), a smaller scene would reach the screen without being upscaled.
    if (!fsr_texts_ || !*fsr_texts_ || device_refusal_ || (fsr_ && fsr_->state() == -1))
        return picture;
    return scene_scale(picture, upscale_ratio(quality));
}

void UpscalerControl::start(UpscalerParts parts) {
    const UpscalerChoice choice = UpscalerChoice::of(settings_.mode);
    // Kept beyond this call because change() may have to start FSR much later.
    parts_.emplace(parts);
    generated_picture_ = parts.generated_picture;
    hudless_ = parts.hudless;
    std::optional<std::string> fsr_off;
    // An error is passed on to the printed line; texts not asked for leave fsr_off empty, and the
    // off family has its own line.
    if (fsr_texts_ && !*fsr_texts_)
        fsr_off = fsr_texts_->error();
    // No run has been made yet, so the exported size starts at zero.
    settings_.exports.publish(0, 0);
    core::console_write(choice.off_line(fsr_off));
    if (fsr_texts_ && *fsr_texts_)
        start_fsr();
}

// FSR 3.1's run with what it stands on: the vendors, the object motion vectors and the watch of
// the draws that finds where it runs.
void UpscalerControl::start_fsr() {
    const UpscalerParts& parts = *parts_;
    FsrSettings fsr_settings = FsrSettings::from_environment(mode_, settings_.sharpness);
    // The texts are copied into the callback, so FSR does not depend on fsr_texts_ when it asks
    // for them.
    fsr_.emplace(
        parts.device, parts.allocator, parts.stream, parts.compiler,
        [texts = **fsr_texts_]() -> Result<FsrPassTexts> { return texts; }, fsr_settings,
        settings_.exports);
    fsr_->use_hooks(
        {.cache = parts.cache, .pass_mark = parts.pass_mark, .checkpoints = parts.checkpoints});
    // Comes after fsr_ is made, since the vendors are handed to it.
    start_vendors(upscaler_family(mode_), VendorDevice::of(parts.device, parts.stream));
    // Turned off, it hands the scene back to the picture's scale.
    fsr_->on_off([this, rescaled = parts.scene_rescaled] {
        fsr_->retire_images();
        if (rescaled)
            rescaled();
    });
    motion_pass_.emplace(MotionPassParts{.device = parts.device,
                                         .compiler = parts.compiler,
                                         .ring = parts.ring,
                                         .null_buffer = parts.null_buffer,
                                         .cache = parts.cache,
                                         .features = dynamic_features(parts.device),
                                         .pairs = settings_.exports.pairs,
                                         .render_pass = parts.render_pass,
                                         .framebuffers = parts.framebuffers},
                         settings_.motion);
    // A motion pass that is not possible is dropped at once, so the watch below gets a null
    // pointer and FSR gets no callback for object motion.
    if (!motion_pass_->possible())
        motion_pass_.reset();
    else
        fsr_->on_object_motion(
            [this](VkCommandBuffer cmd, Image& motion, Image& depth, std::int64_t frame) {
                return motion_pass_->draw(cmd, motion, depth,
                                          scene_watch_->detection().scene_depth(frame), frame);
            });
    // Made last because it takes a reference to FSR and a pointer to the motion pass.
    scene_watch_.emplace(SceneWatchParts{
        .textures = parts.textures,
        .descriptors = parts.descriptors,
        .fsr = *fsr_,
        .classify = settings_.classify,
        .upscaler_on = upscaler_family(mode_) != UpscalerFamily::off,
        .hudless = parts.hudless,
        .copy =
            [&device = parts.device, &stream = parts.stream](Image& from, Image& to) {
                // Vulkan forbids image copies inside a render pass, so the stream gives a command
                // buffer outside one. The picture is left in the general layout.
                const VkCommandBuffer cmd = stream.outside_pass();
                image_copy(cmd, device, from, to);
                to.change_layout(cmd, ImageLayout::general);
            },
        .hud_log = int(env::integer("KS_FG_HUDLOG").value_or(0)),
        .motion = motion_pass_ ? &*motion_pass_ : nullptr,
        .upper_left = parts.upper_left});
}

// The vendors in FSR 3.1's run: the upscaler of an FSR 4 or DLSS mode, and the frame generator's
// preparation. Each says once why it is off where its library is absent.
void UpscalerControl::start_vendors(UpscalerFamily family, const VendorDevice& vendor_device) {
    // Made first: both fsr4_ and amd_generation_ are built on it.
    amd_.emplace();
    open_upscaler_vendor(family, vendor_device);
    if (settings_.frame_generation == GenerationMode::fsr) {
        amd_generation_.emplace(*amd_, vendor_device);
        // Passed as a callback, so the window's picture is looked up when FSR wants it and not
        // fixed at the start.
        fsr_->use_frame_generation(&*amd_generation_, [this] { return window_picture(); });
    } else if (settings_.frame_generation == GenerationMode::dlss) {
        // ngx_ serves both the DLSS upscaler and DLSS frame generation. Whichever comes first
        // makes it; replacing it would destroy the object dlss_generation_ was built on.
        if (!ngx_)
            ngx_.emplace(vendor_device, DlssSettings::from_environment());
        dlss_generation_.emplace(*ngx_, vendor_device);
    }
}

void UpscalerControl::open_upscaler_vendor(UpscalerFamily family,
                                           const VendorDevice& vendor_device) {
    // A family with no vendor here leaves this null, and use_vendor(null) hands the scene to FSR
    // 3.1's own passes.
    vendor_ = nullptr;
    if (family == UpscalerFamily::fsr4) {
        // A vendor is made at its first use and kept, so going from FSR 4 to DLSS and back reuses
        // the first object.
        if (!fsr4_)
            fsr4_.emplace(*amd_, vendor_device);
        vendor_ = &*fsr4_;
    } else if (family == UpscalerFamily::dlss) {
        if (!ngx_)
            ngx_.emplace(vendor_device, DlssSettings::from_environment());
        vendor_ = &*ngx_;
    }
    fsr_->use_vendor(vendor_);
}

void UpscalerControl::change(int mode) {
    if (mode == mode_ || !parts_)
        return;
    // Both families are worked out before mode_ is overwritten, as the vendor is reopened just
    // when they differ.
    const UpscalerFamily from = upscaler_family(mode_), to = upscaler_family(mode);
    mode_ = mode;
    if (!fsr_) {
        // Started without an upscaler: FSR 3.1's passes are asked for now, once; without them
        // FSR stays off for the run, which is said the first time.
        if (to == UpscalerFamily::off || (fsr_texts_ && !*fsr_texts_))
            return;
        if (!fsr_texts_)
            fsr_texts_ = settings_.fsr_passes();
        if (*fsr_texts_)
            start_fsr();
        else
            core::buffered_printf("nvn_vk_fsr: FSR is off: %s\n", fsr_texts_->error().c_str());
        // start_fsr has read the new mode_ and opened its vendor, so nothing below is needed.
        return;
    }
    fsr_->set_mode(mode);
    scene_watch_->set_upscaler_on(to != UpscalerFamily::off);
    // Turning off keeps fsr_ and the vendors but gives up the images and publishes a zero size. A
    // change within one family, such as another quality, needs no more than set_mode above. Coming
    // back from off counts as a new family, so the vendor is chosen again.
    if (to == UpscalerFamily::off) {
        fsr_->retire_images();
        settings_.exports.publish(0, 0);
    } else if (to != from) {
        open_upscaler_vendor(to, VendorDevice::of(parts_->device, parts_->stream));
    }
}

void UpscalerControl::set_sharpness(float sharpness) {
    // Stored as well as passed on, because a later start_fsr reads it from the settings.
    settings_.sharpness = sharpness;
    if (fsr_)
        fsr_->set_sharpness(sharpness);
}

UpscalerView UpscalerControl::view() const {
    // The pointer may be null, which reads as width 0. The relaxed load makes the read whole but
    // orders no other memory.
    std::int32_t* width = settings_.exports.render_width;
    return {.running = scene_watch_ && fsr_ && fsr_->state() != -1 &&
                       upscaler_family(mode_) != UpscalerFamily::off,
            .render_width = width ? std::atomic_ref(*width).load(std::memory_order_relaxed) : 0};
}

// A vendor that is not running now still frees the contexts it retired.
void UpscalerControl::frame_done(std::int64_t frame) {
    if (fsr4_)
        fsr4_->frame_done(frame);
    if (ngx_)
        ngx_->frame_done(frame);
}

// The window picture as the present last made the generated picture for it.
WindowPicture UpscalerControl::window_picture() const {
    // Without a generated picture an empty WindowPicture is returned; a missing HUD-less picture
    // just leaves `hudless` empty.
    Image* picture = generated_picture_ ? generated_picture_() : nullptr;
    if (!picture)
        return {};
    const ImageInfo& info = picture->info();
    Image* hudless = hudless_ ? hudless_() : nullptr;
    return {.size = VkExtent2D{info.extent.width, info.extent.height},
            .format = info.format,
            .hudless = hudless ? std::optional(vendor_image(*hudless, VK_IMAGE_ASPECT_COLOR_BIT))
                               : std::nullopt,
            .hud_allowed = settings_.generator_hud};
}

// Returns false when no picture was made: FSR was not started, there is no generator, DLSS lacks
// its depth or motion image, or the generator itself failed.
bool UpscalerControl::generate(const GeneratorCall& call) {
    if (!fsr_)
        return false;
    // History is dropped if the previous call was missed or the FSR run itself reset, since either
    // breaks the link to the frame before.
    const bool reset = call.missed_previous || fsr_->run_reset();
    const VendorImage window = vendor_image(call.window, VK_IMAGE_ASPECT_COLOR_BIT);
    const VendorImage picture = vendor_image(call.picture, VK_IMAGE_ASPECT_COLOR_BIT);
    // FSR's generator gets just the window, the picture and the run's frame number here; depth and
    // motion are needed for DLSS alone.
    if (amd_generation_)
        return amd_generation_->generate({.cmd = call.cmd,
                                          .window = window,
                                          .picture = picture,
                                          .reset = reset,
                                          .upscaler_frame = fsr_->run_frame()});
    Image* depth = fsr_->scene_depth();
    Image* motion = fsr_->image(fsr_image::motion_vectors);
    if (!dlss_generation_ || !depth || !motion)
        return false;
    // DLSS reads both images, so they go to the shader-read layout before its commands are
    // recorded.
    depth->change_layout(call.cmd, ImageLayout::shader_read);
    motion->change_layout(call.cmd, ImageLayout::shader_read);
    const RunCamera& camera = fsr_->run_camera();
    const FsrSizes& sizes = fsr_->sizes();
    const bool made = dlss_generation_->generate(
        {.cmd = call.cmd,
         .window = window,
         .hudless = vendor_image(call.hudless, VK_IMAGE_ASPECT_COLOR_BIT),
         .picture = picture,
         .hud_allowed = settings_.generator_hud,
         .depth = vendor_image(*depth, VK_IMAGE_ASPECT_DEPTH_BIT),
         .motion = vendor_image(*motion, VK_IMAGE_ASPECT_COLOR_BIT),
         .render = sizes.render,
         .reset = reset,
         .jitter_px = {camera.jitter_px[0], camera.jitter_px[1]},
         .near = camera.near,
         .far = camera.far,
         .vertical_fov = camera.vertical_fov,
         .view_to_clip = camera.view_to_clip});
    // The motion image goes back to the general layout whether or not a picture was made; the
    // depth image stays in shader-read.
    motion->change_layout(call.cmd, ImageLayout::general);
    return made;
}

}  // namespace ks::gfx::vk
