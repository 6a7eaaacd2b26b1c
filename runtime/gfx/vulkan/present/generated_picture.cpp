/*
 * Makes one extra picture per game frame, to be shown half a frame interval ahead of the real one.
 * make is the entry: it measures the interval, keeps two images that match the window texture,
 * asks generation_gate whether a picture makes sense now, and then copies the frame (test mode) or
 * calls the generator. A null answer means that this frame has no extra picture. The state carried
 * between calls is the previous start time, whether the last attempt succeeded, and which refusals
 * were already logged.
 */
#include "gfx/vulkan/present/generated_picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "core/trace.h"
#include "gfx/vulkan/present/present_mode.h"

namespace ks::gfx::vk {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds second = std::chrono::seconds(1);

// Looked up by the numeric value of GenerationMode, so the order must follow that enum.
constexpr std::array<std::string_view, 4> mode_names = {"off", "fsr", "dlss", "test"};

// A line of the pictures made so far, every so many.
constexpr std::uint64_t pictures_between_reports = 3600;

// The display must refresh this many times a game frame for a waiting present mode.
constexpr double refreshes_per_frame = 1.9;

bool waits_for_the_display(VkPresentModeKHR mode) {
    return mode == VK_PRESENT_MODE_FIFO_KHR || mode == VK_PRESENT_MODE_FIFO_RELAXED_KHR;
}

// Only format and size decide whether the images can be kept; levels, layers and usage differ from
// the window's by design of make_images.
bool same_picture(const Image& image, const Image& window) {
    return image.info().format == window.info().format &&
           image.info().extent.width == window.info().extent.width &&
           image.info().extent.height == window.info().extent.height;
}

}  // namespace

// The names are string literals and end in a zero, which lets callers pass data() to printf.
std::string_view generation_mode_name(GenerationMode mode) {
    return mode_names[std::to_underlying(mode)];
}

GenerationMode generation_mode(options::FrameGeneration option,
                               const std::optional<std::string>& override_text) {
    // The override counts only if the whole text is a number from 0 to 3; 2x or 7 falls through to
    // the option. Empty text is excluded first because strtol would read it as 0 and switch
    // generation off.
    if (override_text && !override_text->empty()) {
        char* end = nullptr;
        const long value = std::strtol(override_text->c_str(), &end, 10);
        if (end && *end == 0 && value >= 0 && value <= 3)
            return static_cast<GenerationMode>(value);
    }
    switch (option) {
    case options::FrameGeneration::off: return GenerationMode::off;
    case options::FrameGeneration::fsr: return GenerationMode::fsr;
    case options::FrameGeneration::dlss: return GenerationMode::dlss;
    case options::FrameGeneration::test: return GenerationMode::test;
    }
    return GenerationMode::off;
}

// The interval is clamped to between 1/240 s and 1/20 s and then halved. Without a previous frame
// it is 1/60 s, giving 8.33 ms; a pause of 200 ms counts as 50 and gives 25 ms. The result is
// never 0, which generation_gate relies on when it divides by it.
nanoseconds half_interval(std::optional<nanoseconds> since_previous) {
    const nanoseconds d = since_previous.value_or(second / 60);
    return std::clamp(d, second / 240, second / 20) / 2;
}

GenerationGate generation_gate(const GateFacts& facts) {
    const bool vendor = facts.mode == GenerationMode::fsr || facts.mode == GenerationMode::dlss;
    if (vendor && !facts.upscaler_ran)
        return GenerationGate::upscaler_did_not_run;
    if (vendor && !facts.upscaler_on)
        return GenerationGate::needs_upscaler;
    // Each game frame is two pictures: a display that waits for its refresh must show both.
    const double frames_a_second = double(second.count()) / double(2 * facts.half.count());
    // A half of 8.33 ms means 60 frames a second, which needs 114 Hz: a 120 Hz display passes, a
    // 60 Hz one does not. A refresh rate of 0 skips the test, as do present modes outside the FIFO
    // ones.
    if (waits_for_the_display(facts.present_mode) && facts.refresh_hz > 0 &&
        facts.refresh_hz < refreshes_per_frame * frames_a_second)
        return GenerationGate::display_too_slow;
    return GenerationGate::open;
}

std::string_view gate_reason(GenerationGate gate) {
    switch (gate) {
    case GenerationGate::needs_upscaler:
        return "it needs an upscaler mode (upscaler = fsr3 or any other but off): the motion "
               "vectors come from there";
    case GenerationGate::display_too_slow:
        return "the display shows fewer than twice the game's frames a second and the present "
               "mode waits for it (the game would be slowed down): a 120 Hz display for 60 fps, "
               "or vsync = off";
    default: return {};
    }
}

// No images are made here; the first make that gets a window and is not off creates them.
GeneratedPicture::GeneratedPicture(const Device& device, Allocator& allocator,
                                   CommandStream& stream, GenerationSettings settings)
    : device_(device),
      allocator_(allocator),
      stream_(stream),
      settings_(settings),
      hud_shot_(settings.hud_shot) {}

void GeneratedPicture::hud_shot(const GenerationFrame& frame) {
    // The first frame at or after the requested number is taken, so a number that make skipped
    // still gives its shots.
    if (!hud_shot_ || frame.frame < *hud_shot_ || !window_shot_ || !frame.texture)
        return;
    hud_shot_.reset();
    // Both shots read the window texture: the real frame must be saved before the copy below
    // replaces it with the picture without the HUD.
    window_shot_(*frame.texture, fmt::format("fg_frame_{}.bmp", frame.frame));
    image_copy(stream_.outside_pass(), device_, *hudless_, *frame.window);
    window_shot_(*frame.texture, fmt::format("fg_hudless_{}.bmp", frame.frame));
    core::buffered_printf(
        "nvn_vk_fg: TEST: the frame and its picture without the HUD saved at F.frame %lld "
        "(HUD-less copy of this frame: %s)\n",
        static_cast<long long>(frame.frame), frame.hudless_taken ? "yes" : "no, the whole frame");
}

// Moves each reference into a callback held by the stream, so that commands already recorded can
// still use the image. The move leaves both members null, which makes the next make build new
// ones.
void GeneratedPicture::retire() {
    for (std::shared_ptr<Image>* image : {&picture_, &hudless_})
        if (*image)
            stream_.retire([kept = std::move(*image)] {});
}

void GeneratedPicture::make_images(const Image& window) {
    retire();
    ImageInfo info = window.info();
    // The window's description is the base, cut down to a single level and layer, as only one flat
    // picture is needed.
    info.levels = 1;
    info.layers = 1;
    info.flags = 0;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_SAMPLED_BIT;
    const VkCommandBuffer cmd = stream_.outside_pass();
    hudless_ = std::make_shared<Image>(device_, allocator_, info);
    hudless_->change_layout(cmd, ImageLayout::general);
    const VkFormatFeatureFlags features =
        device_.format_properties(info.format).optimalTilingFeatures;
    // Added after hudless_ was created, so only picture_, which the generator writes, gets these
    // uses. Storage use is asked for only where the format supports it, since Vulkan does not
    // allow it otherwise.
    info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (features & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)
        info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // The scale fields come along, so that the present crops both pictures alike.
    picture_ = std::make_shared<Image>(device_, allocator_, info);
    picture_->change_layout(cmd, ImageLayout::general);
    ++counters_.remade;
    core::buffered_printf(
        "nvn_vk_fg: frame generation (%s): pictures of %dx%d, Vulkan format %d, present mode %s\n",
        generation_mode_name(settings_.mode).data(), int(info.extent.width),
        int(info.extent.height), int(info.format), present_mode_name(last_mode_));
}

Image* GeneratedPicture::make(const GenerationFrame& frame) {
    if (!frame.window)
        return nullptr;
    // The interval must be taken before previous_start_ is replaced. Calls without a window return
    // earlier and leave the old time, so the next interval spans the gap and the clamp limits it.
    half_ = half_interval(previous_start_ ? std::optional(frame.start - *previous_start_)
                                          : std::nullopt);
    previous_start_ = frame.start;
    if (settings_.mode == GenerationMode::off) {
        retire();
        return nullptr;
    }
    Image& window = *frame.window;
    last_mode_ = frame.present_mode;
    if (!picture_ || !same_picture(*picture_, window))
        make_images(window);

    const GenerationGate gate = generation_gate({.mode = settings_.mode,
                                                 .upscaler_ran = frame.upscaler_ran,
                                                 .upscaler_on = settings_.upscaler_on,
                                                 .present_mode = frame.present_mode,
                                                 .refresh_hz = frame.refresh_hz,
                                                 .half = half_});
    // Cleared in advance, so that each early return below counts as a miss; only the end of a
    // successful run sets it again.
    const bool missed_previous = !std::exchange(made_last_, false);
    if (gate != GenerationGate::open) {
        bool& said =
            gate == GenerationGate::display_too_slow ? display_said_ : needs_upscaler_said_;
        // Each flag lets its reason be logged once. The emptiness test also protects data(), which
        // is null for an empty view.
        if (!gate_reason(gate).empty() && !said) {
            said = true;
            core::buffered_printf("nvn_vk_fg: no generated picture: %s\n",
                                  gate_reason(gate).data());
        }
        return nullptr;
    }
    VkCommandBuffer cmd = stream_.outside_pass();
    // Without a HUD-less copy the whole frame stands in, so hudless_ holds this frame's content in
    // either case.
    if (!frame.hudless_taken)
        image_copy(cmd, device_, window, *hudless_);
    if (hud_shot_) {
        hud_shot(frame);
        cmd = stream_.outside_pass();  // the shots waited for the GPU
    }
    if (settings_.mode == GenerationMode::test) {
        image_copy(cmd, device_, window, *picture_);
    } else {
        if (!generator_)
            return nullptr;
        // The two inputs are to be sampled and the output written, hence the different layouts.
        window.change_layout(cmd, ImageLayout::shader_read);
        hudless_->change_layout(cmd, ImageLayout::shader_read);
        picture_->change_layout(cmd, ImageLayout::general);
        const bool made = generator_({.cmd = cmd,
                                      .window = window,
                                      .hudless = *hudless_,
                                      .picture = *picture_,
                                      .missed_previous = missed_previous});
        // Put back before the result is checked, so that a failed attempt leaves the image in the
        // layout it had after make_images.
        hudless_->change_layout(cmd, ImageLayout::general);
        if (!made)
            return nullptr;
    }
    picture_->change_layout(cmd, ImageLayout::general);
    hudless_->change_layout(cmd, ImageLayout::general);
    made_last_ = true;
    // The increment comes after the comparison, so the branch below sees the new count and reports
    // at the 3600th picture, not the 3601st.
    if (counters_.pictures++ == 0)
        core::buffered_printf(
            "nvn_vk_fg: first generated picture (%s), the real frame follows %.2f ms later\n",
            generation_mode_name(settings_.mode).data(),
            std::chrono::duration<double, std::milli>(half_).count());
    else if (counters_.pictures % pictures_between_reports == 0)
        core::buffered_printf(
            "nvn_vk_fg: %lld generated pictures, %lld shown ahead of their frame\n",
            static_cast<long long>(counters_.pictures),
            static_cast<long long>(shown_ahead_ ? shown_ahead_() : 0));
    // The image stays owned by this object. The pointer must not be kept past the next make, which
    // may retire the image.
    return picture_.get();
}

}  // namespace ks::gfx::vk
