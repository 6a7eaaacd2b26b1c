#include "gfx/vulkan/present/present_job.h"

#include <thread>

#include "base/env.h"
#include "core/trace.h"
#include "display/display.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint64_t acquire_limit_ns = 1'000'000'000;
constexpr int bar_mode_hold = 8;        // the bar's thickness in lines of a 720-line picture
constexpr int bar_mode_background = 4;  // the preparation running behind the game
constexpr VkClearColorValue opaque_black{.float32 = {0, 0, 0, 1}};
constexpr VkImageSubresourceRange colour_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

void swapchain_barrier(const DeviceCalls& vk, VkCommandBuffer cmd, VkImage image,
                       VkImageLayout from, VkImageLayout to, VkAccessFlags2 from_access,
                       VkAccessFlags2 to_access) {
    // All commands on both sides: the acquire's semaphore is waited on at every stage.
    record_colour_image_barrier(vk, cmd, image, from, to, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                                from_access, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, to_access);
}

VkSemaphore make_semaphore(const Device& device, const char* call) {
    const VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore semaphore = VK_NULL_HANDLE;
    check(device.calls().vkCreateSemaphore(device.handle(), &info, nullptr, &semaphore), call);
    return semaphore;
}

// The game crops its window texture in its own texels; an image at the resolution scale has more
// (or fewer) of them.
PixelRectangle crop_in_image(PixelRectangle crop, const ImageInfo& image) {
    if (!image.scale.scaled || crop.width <= 0 || crop.height <= 0)
        return crop;
    const VkExtent3D size = image.extent;
    const std::int32_t x = ImageScale::at(crop.x, image.scale.x, size.width);
    const std::int32_t y = ImageScale::at(crop.y, image.scale.y, size.height);
    const std::int32_t right = ImageScale::at(crop.x + crop.width, image.scale.x, size.width);
    const std::int32_t bottom = ImageScale::at(crop.y + crop.height, image.scale.y, size.height);
    return {x, y, right - x, bottom - y};
}

}  // namespace

PresentSettings PresentSettings::from_options(const options::gfx_options& options) {
    PresentSettings settings{.aspect = options.aspect};
    settings.progress_bar = env::integer("KS_VK_PROGRESS").value_or(1) != 0;
    if (const auto test = env::non_empty("KS_VK_WD_TEST"))
        settings.read_stall_test(*test);
    return settings;
}

void PresentSettings::read_stall_test(std::string_view text) {
    const std::string value(text);
    char* end = nullptr;
    const long long frame = std::strtoll(value.c_str(), &end, 10);
    stall_test_frame = frame >= 1 ? frame : 0;
    if (end && *end == ',') {
        const long seconds = std::strtol(end + 1, nullptr, 10);
        if (seconds >= 1)
            stall_test_seconds = static_cast<int>(seconds);
    }
}

PresentJob::PresentJob(const Device& device, Allocator& allocator, Swapchain& swapchain,
                       CommandStream& stream, Textures& textures, FramePacing& pacing,
                       std::function<void()> end_frame, PresentSettings settings)
    : device_(device),
      vk_(device.calls()),
      allocator_(allocator),
      swapchain_(swapchain),
      stream_(stream),
      textures_(textures),
      pacing_(pacing),
      end_frame_(std::move(end_frame)),
      settings_(settings) {}

PresentJob::~PresentJob() {
    // The fences of the command stream say nothing of the presents: a picture sent after its
    // submission was done, or the last one shown, may still be waiting on its image's semaphore.
    // A present takes no fence, so only a wait for its queue to be idle says that it is done; the
    // members (the HDR picture, the bar, the halving images) go after it too.
    if (const VkResult idle = vk_.vkQueueWaitIdle(device_.queue()); idle != VK_SUCCESS)
        report_call_failure("vkQueueWaitIdle", idle);
    for (VkSemaphore semaphore : acquired_)
        if (semaphore)
            vk_.vkDestroySemaphore(device_.handle(), semaphore, nullptr);
    for (VkSemaphore semaphore : presentable_)
        if (semaphore)
            vk_.vkDestroySemaphore(device_.handle(), semaphore, nullptr);
}

void PresentJob::present(const PresentRequest& request) {
    times_ = {};
    note(PresentTimes::start);
    if (progress_) {
        progress_->game_frame = nvn_frame_number();
        ++progress_->presents;
        if (game_thread_)
            progress_->game_thread = game_thread_();
    }
    hold_for_stall_test();
    // The frame's start: the place of the loading-screen hold, the first-run preparation screen and
    // the captures of the window texture as the game left it.
    set_stage(PresentStage::frame_start);
    live_ = &request;
    if (frame_start_)
        frame_start_(source_of(request), request);
    live_ = nullptr;
    set_stage(PresentStage::outside);
    note(PresentTimes::holds_end);
    if (progress_)
        progress_->present_thread = platform::current_thread_id();
    if (after_hold_)
        after_hold_(source_of(request), request);
    Image* window = generation_ ? source_of(request) : nullptr;
    generated_ = window && window->info().samples == VK_SAMPLE_COUNT_1_BIT
                     ? generation_->make({.window = window,
                                          .present_mode = swapchain_.present_mode(),
                                          .refresh_hz = display::display_refresh_hz(),
                                          .start = std::chrono::steady_clock::now(),
                                          .upscaler_ran = upscaler_ran_ && upscaler_ran_(),
                                          .hudless_taken = hudless_taken_ && hudless_taken_(),
                                          .texture = request.texture,
                                          .frame = nvn_frame_number()})
                     : nullptr;
    if (generated_) {
        // The held pictures of the frame before go out once, ahead of both: the picture in
        // between may wait for the pacer's tick while the frame behind it is recorded.
        prepare_window(request, false);
        show_frame(request, Shown::generated);
        show_frame(request, Shown::behind_generated);
    } else {
        show(request);
    }
    last_ = request;
    set_stage(PresentStage::outside);
    ++counters_.frames;
    // The frame's end: the place of the textures made ahead and the periodic reports.
    end_frame_();
    note(PresentTimes::end);
    if (job_end_)
        job_end_(times_);
}

void PresentJob::hold_for_stall_test() {
    if (settings_.stall_test_frame == 0 || nvn_frame_number() != settings_.stall_test_frame)
        return;
    core::buffered_printf(
        "nvn_vk_watchdog: TEST: the render thread is held %d s at frame %lld (KS_VK_WD_TEST)\n",
        settings_.stall_test_seconds, static_cast<long long>(settings_.stall_test_frame));
    core::stdout_buffer_flush();
    settings_.stall_test_frame = 0;
    std::this_thread::sleep_for(std::chrono::seconds(settings_.stall_test_seconds));
}

Image* PresentJob::source_of(const PresentRequest& request) {
    if (!request.texture)
        return nullptr;
    Image* image = textures_.ensure(*request.texture);  // what the game wrote is uploaded
    if (!image || image->info().samples != VK_SAMPLE_COUNT_1_BIT ||
        image->aspect() != VK_IMAGE_ASPECT_COLOR_BIT)
        return nullptr;
    const VkFormatFeatureFlags features =
        device_.format_properties(image->info().format).optimalTilingFeatures;
    if (!(features & VK_FORMAT_FEATURE_BLIT_SRC_BIT))
        return nullptr;
    return image;
}

// The new swapchain is made at the next acquire. The images' semaphores stay for it: one that a
// present waited on is known free only when a later acquire of its image says so, and none comes
// for the images of a swapchain gone, so it is not destroyed but signalled again by the picture of
// the new image. Only a picture held and dropped here leaves its semaphore signalled, with no
// present to wait on it: that one goes (its submission is done), and the image gets a new one.
void PresentJob::remake() {
    stream_.wait_all();
    if (hdr_pass_)
        hdr_pass_->forget_targets();  // of the images that go now
    swapchain_.destroy();
    swapchain_.count_remade();
    for (const int record : {0, 1}) {
        HeldPresent& held = swapchain_.held(record);
        if (!held.pending)
            continue;  // shown before this
        held.pending = false;
        for (VkSemaphore& semaphore : presentable_)
            if (semaphore && semaphore == held.wait) {
                vk_.vkDestroySemaphore(device_.handle(), semaphore, nullptr);
                semaphore = VK_NULL_HANDLE;
            }
    }
}

void PresentJob::show_again(float fraction, bool black) {
    if (!live_)
        return;
    const PresentRequest request = *live_;
    const PresentStage stage = progress_ ? progress_->stage.load() : PresentStage::outside;
    bar_fraction_ = fraction;
    bar_shown_ = !black;
    black_ = black;
    show(request, true);
    bar_shown_ = false;
    black_ = false;
    ++counters_.shown_again;
    set_stage(stage);
}

bool PresentJob::show_last() {
    if (!last_)
        return false;
    const PresentRequest request = *last_;
    show(request, true);
    ++counters_.shown_again;
    return true;
}

void PresentJob::change_present_mode(const PresentModeSettings& settings) {
    swapchain_.choose_present_mode(settings);
    core::buffered_printf("nvn_vk: present mode %s from now on\n",
                          present_mode_name(swapchain_.present_mode()));
    if (swapchain_.exists())
        remake();
}

void PresentJob::show_frame(const PresentRequest& request, Shown shown) {
    shown_ = shown;
    show_picture(request, false);
    shown_ = Shown::frame;
}

void PresentJob::show(const PresentRequest& request, bool again) {
    prepare_window(request, again);
    show_picture(request, again);
}

void PresentJob::prepare_window(const PresentRequest& request, bool again) {
    // The previous frame's held pictures go first, so that a late tick costs one frame at most.
    if (!again)
        note(PresentTimes::before_kept);
    stream_.outside_pass();
    swapchain_.queue_present(0, pacing_);
    swapchain_.queue_present(1, pacing_);
    if (!again)
        note(PresentTimes::after_kept);
    if (swapchain_.needs_remaking()) {
        swapchain_.remade();
        remake();
    }
    if (again)
        stream_.wait_all();
    // Without a source the class stays, so that a black frame between two pictures costs nothing.
    if (Image* source = black_ ? nullptr : source_of(request)) {
        const VkFormat format = source->info().format;
        const bool srgb = format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_B8G8R8A8_SRGB;
        if (swapchain_.choose_srgb(srgb) && swapchain_.exists())
            remake();
    }
    if (hdr_shot_ && hdr_shot_->pending()) {
        stream_.wait_all();
        hdr_shot_->write_pending();
    }
    // The colour class the HDR output wants now; a change makes the swapchain again.
    if (hdr_) {
        const ColourClass wanted = hdr_->choose();
        swapchain_.set_colour_class(wanted);
        if (swapchain_.exists() && wanted != swapchain_.colour_class())
            remake();
    }
    const Extent client = device_.surface_source().client_size();
    if (swapchain_.exists() && client.has_area() && !(client == swapchain_.window_size()))
        remake();
}

void PresentJob::show_picture(const PresentRequest& request, bool again) {
    Image* source = black_ ? nullptr : shown_ == Shown::generated ? generated_ : source_of(request);
    const int turn = next_acquired_;
    next_acquired_ = (next_acquired_ + 1) % acquire_semaphores;
    if (!acquired_[turn])
        acquired_[turn] = make_semaphore(device_,
                                         "vkCreateSemaphore(V.device, &smi, NULL, "
                                         "&g_sem[g_isem][0])");
    else if (stream_.is_pending(acquired_waited_[turn]))
        stream_.wait_serial(acquired_waited_[turn], std::chrono::nanoseconds::max());
    set_stage(PresentStage::acquire);
    const Acquired acquired = acquire(acquired_[turn]);
    if (!again)
        note(PresentTimes::after_acquire);
    if (!acquired.image) {
        // Minimised, or a failed acquire: what was recorded still goes to the GPU.
        swapchain_.count_not_presented();
        stream_.submit();
        return;
    }

    set_stage(PresentStage::compose);
    const VkSemaphore presentable = present_semaphore(acquired.index);
    const bool hdr = swapchain_.colour_class() != ColourClass::sdr;
    // Made again before the picture's commands are begun: that waits for all GPU work, which
    // submits the command buffer being recorded.
    if (hdr)
        ensure_hdr_picture();
    const VkCommandBuffer cmd = stream_.outside_pass();
    if (pass_times_)
        pass_times_->mark(present_blit(swapchain_.extent().width, swapchain_.extent().height));
    VkImage target = swapchain_.images()[acquired.index];
    if (hdr) {
        hdr_picture_->change_layout(cmd, ImageLayout::transfer_destination);
        target = hdr_picture_->handle();  // composed in SDR first
    } else {
        swapchain_barrier(vk_, cmd, target, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    }
    const int layout_before = source ? static_cast<int>(source->layout()) : 0;
    record_picture(cmd, source, request, target, swapchain_.extent());
    if (bar_shown_ && settings_.progress_bar) {
        draw_progress_bar(cmd, target, swapchain_.extent(), bar_mode_hold);
    } else if (background_bar_ && !again && settings_.progress_bar) {
        bar_fraction_ = *background_bar_;
        draw_progress_bar(cmd, target, swapchain_.extent(), bar_mode_background);
    }
    if (flash_ && !again && shown_ != Shown::generated) {
        const VkFormat format = source ? source->info().format : VK_FORMAT_UNDEFINED;
        FlashRecord record{
            .frame = nvn_frame_number(),
            .fight = fight_frame(),
            .repeats =
                static_cast<int>(counters_.shown_again -
                                 std::exchange(shown_again_at_frame_, counters_.shown_again)),
            .layout_before = layout_before,
            .srgb = format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_B8G8R8A8_SRGB,
            .no_source = source == nullptr};
        if (flash_facts_)
            flash_facts_(record);
        flash_->frame(cmd, source, placement_.from, record);
    }
    // The place of the overlays: the progress bar, the settings panel and the frame-time overlay.
    if (tap_)
        tap_(cmd, {.image = target,
                   .format = hdr ? hdr_picture_->info().format : swapchain_.format(),
                   .extent = swapchain_.extent(),
                   .readable = hdr || swapchain_.copies_out()});
    if (hdr)
        finish_hdr(cmd, acquired.index);
    else
        swapchain_barrier(vk_, cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                          VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_TRANSFER_READ_BIT, 0);
    hdr_headroom_.store(hdr ? ::ks::gfx::vk::hdr_headroom(swapchain_.colour_class(),
                                                          hdr_->settings(), hdr_->levels())
                            : 0,
                        std::memory_order_relaxed);
    set_stage(PresentStage::present);
    if (!again)
        note(PresentTimes::before_submission);
    acquired_waited_[turn] = stream_.submit(acquired_[turn], presentable);
    if (!again) {
        note(PresentTimes::after_submission);
        times_.submitted = true;
    }
    if (flash_ && !again && shown_ != Shown::generated)
        flash_->submitted(acquired_waited_[turn]);

    const bool behind = shown_ == Shown::behind_generated;
    const bool frame = !again && shown_ != Shown::generated;
    HeldPresent& held = swapchain_.held(behind ? 1 : 0);
    held = {.pending = true,
            .suboptimal = acquired.suboptimal,
            .fight = fight_frame(),
            .generated_follows = shown_ == Shown::generated,
            .frame = frame,
            .swapchain = swapchain_.handle(),
            .image = acquired.index,
            .wait = presentable};
    // The frame behind a generated picture waits for the present deadline, or the next present.
    // A picture shown again goes out at once.
    const bool hold = behind || (!again && pacing_.planned() && !pacing_.target_reached());
    if (hold) {
        // The pacer's tick sends it, or the next present at the latest; it counts as presented
        // now.
        counters_.held += !behind;
        held.timed = true;
        swapchain_.note_present_time();
    } else {
        swapchain_.present_at_once(pacing_);
    }
    if (frame)
        swapchain_.count_presented();
    if (!again)
        note(PresentTimes::after_decision);
}

// The picture of an HDR swapchain is composed here in the SDR format, then written by the HDR
// pass. Made again for another size or format.
void PresentJob::ensure_hdr_picture() {
    const Extent extent = swapchain_.extent();
    const VkFormat format = swapchain_.sdr_format();
    if (hdr_picture_ && (hdr_picture_->info().format != format ||
                         hdr_picture_->info().extent.width != extent.width ||
                         hdr_picture_->info().extent.height != extent.height)) {
        stream_.wait_all();
        hdr_picture_.reset();
    }
    if (!hdr_picture_)
        hdr_picture_ = std::make_unique<Image>(
            device_, allocator_,
            ImageInfo{.format = format,
                      .extent = {extent.width, extent.height, 1},
                      .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                               VK_IMAGE_USAGE_SAMPLED_BIT,
                      .flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT},
            ImageCalls{
                .create = "vkCreateImage(V.device, &ci, NULL, &g_hdr.img)",
                .bind = "vkBindImageMemory(V.device, g_hdr.img, g_hdr.mem.mem, g_hdr.mem.off)"});
}

// Without the pass the picture is black once, and the next present finds SDR.
void PresentJob::finish_hdr(VkCommandBuffer cmd, std::uint32_t index) {
    const VkImage image = swapchain_.images()[index];
    if (hdr_pass_ && hdr_pass_->ready(swapchain_.format())) {
        HdrConstants constants =
            hdr_constants(swapchain_.colour_class(), hdr_->settings(), hdr_->levels());
        // The headroom the translated shaders were told of at the picture before.
        VkImageView scene_view = VK_NULL_HANDLE;
        Image* scene = scene_ ? scene_() : nullptr;
        if (scene && hdr_scene_usable(scene->info(), hdr_headroom(), placement_.to.width)) {
            scene->change_layout(cmd, ImageLayout::shader_read);
            scene_view = scene->view({.levels = 1});
            const PixelRectangle& to = placement_.to;
            constants.rect[0] = static_cast<float>(to.x);
            constants.rect[1] = static_cast<float>(to.y);
            constants.rect[2] = static_cast<float>(to.width);
            constants.rect[3] = static_cast<float>(to.height);
        }
        const std::int64_t frame = nvn_frame_number();
        const bool shot = hdr_shot_ && hdr_shot_->wanted(frame) && swapchain_.copies_out();
        hdr_pass_->record(
            cmd, *hdr_picture_, scene_view, image, swapchain_.views()[index], swapchain_.extent(),
            constants,
            shot ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL : VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        if (shot) {
            hdr_shot_->take(cmd, stream_, image, swapchain_.extent(), swapchain_.format(), frame);
            swapchain_barrier(vk_, cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_2_TRANSFER_READ_BIT, 0);
        }
        return;
    }
    hdr_->refuse();
    swapchain_barrier(vk_, cmd, image, VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    clear_black(cmd, image);
    swapchain_barrier(vk_, cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                      VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_2_TRANSFER_WRITE_BIT, 0);
}

PresentJob::Acquired PresentJob::acquire(VkSemaphore semaphore) {
    Acquired acquired;
    if (!swapchain_.exists()) {
        if (!swapchain_.create())
            return acquired;  // the window has no area
        if (hdr_ && swapchain_.colour_class() != ColourClass::sdr)
            hdr_->report(swapchain_.colour_class(), swapchain_.extent());
    }
    VkResult result =
        vk_.vkAcquireNextImageKHR(device_.handle(), swapchain_.handle(), acquire_limit_ns,
                                  semaphore, VK_NULL_HANDLE, &acquired.index);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
        remake();
        if (!swapchain_.create())
            return acquired;
        result = vk_.vkAcquireNextImageKHR(device_.handle(), swapchain_.handle(), acquire_limit_ns,
                                           semaphore, VK_NULL_HANDLE, &acquired.index);
    }
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        ++counters_.acquire_failures;
        report_call_failure("vkAcquireNextImageKHR", result);
        return acquired;
    }
    acquired.image = true;
    acquired.suboptimal = result == VK_SUBOPTIMAL_KHR;
    return acquired;
}

VkSemaphore PresentJob::present_semaphore(std::uint32_t index) {
    if (index >= presentable_.size())
        presentable_.resize(index + 1, VK_NULL_HANDLE);
    if (!presentable_[index])
        presentable_[index] =
            make_semaphore(device_, "vkCreateSemaphore(V.device, &smi2, NULL, &g_sem_img[index])");
    return presentable_[index];
}

// A thin bar near the bottom: a dark frame, then the light fill from the left. Both are blits of
// a small picture of two layers, made at the first bar.
void PresentJob::draw_progress_bar(VkCommandBuffer cmd, VkImage target, Extent extent, int lines) {
    const int width = static_cast<int>(extent.width), height = static_cast<int>(extent.height);
    const int margin = width / 10, length = width - 2 * margin;
    int thickness = height * lines / 720;  // `lines` at 720 lines
    if (thickness < 3)
        thickness = 2;
    const int bottom = height - height / 40, top = bottom - thickness;
    if (length < 8 || top < 0)
        return;
    if (!bar_) {
        bar_ = std::make_unique<Image>(
            device_, allocator_,
            ImageInfo{.format = VK_FORMAT_B8G8R8A8_UNORM,
                      .extent = {8, 8, 1},
                      .layers = 2,
                      .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT},
            ImageCalls{
                .create = "vkCreateImage(V.device, &ci, NULL, &g_ovl.img)",
                .bind = "vkBindImageMemory(V.device, g_ovl.img, g_ovl.mem.mem, g_ovl.mem.off)"});
        bar_->change_layout(cmd, ImageLayout::transfer_destination);
        const VkClearColorValue light{.float32 = {0.92f, 0.92f, 0.92f, 1}};
        const VkClearColorValue dark{.float32 = {0.06f, 0.06f, 0.06f, 1}};
        const VkImageSubresourceRange layer0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        const VkImageSubresourceRange layer1{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 1, 1};
        vk_.vkCmdClearColorImage(cmd, bar_->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &light,
                                 1, &layer0);
        vk_.vkCmdClearColorImage(cmd, bar_->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dark,
                                 1, &layer1);
    }
    bar_->change_layout(cmd, ImageLayout::transfer_source);
    const auto blit = [&](std::uint32_t layer, int x0, int y0, int x1, int y1) {
        // Kept inside the image: in a small window the frame would reach past its edge.
        x0 = std::clamp(x0, 0, width), x1 = std::clamp(x1, 0, width);
        y0 = std::clamp(y0, 0, height), y1 = std::clamp(y1, 0, height);
        if (x1 <= x0 || y1 <= y0)
            return;
        stream_.transfer_barrier();
        const VkImageBlit region{.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, layer, 1},
                                 .srcOffsets = {{0, 0, 0}, {8, 8, 1}},
                                 .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                 .dstOffsets = {{x0, y0, 0}, {x1, y1, 1}}};
        vk_.vkCmdBlitImage(cmd, bar_->handle(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
    };
    blit(1, margin - 2, top - 2, width - margin + 2, bottom + 2);
    const int end = margin + static_cast<int>(length * std::clamp(bar_fraction_, 0.0f, 1.0f));
    if (end > margin)
        blit(0, margin, top, end, bottom);
    ++counters_.progress_bars;
}

void PresentJob::clear_black(VkCommandBuffer cmd, VkImage target) {
    vk_.vkCmdClearColorImage(cmd, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &opaque_black, 1,
                             &colour_range);
}

void PresentJob::record_picture(VkCommandBuffer cmd, Image* source, const PresentRequest& request,
                                VkImage target, Extent extent) {
    placement_ = {};
    if (source) {
        const VkExtent3D size = source->info().extent;
        // The settings panel may change the aspect while the game runs.
        const auto live = options::gfx_options_published();
        placement_ =
            place_picture(crop_in_image(request.crop, source->info()), {size.width, size.height},
                          extent, live ? live->aspect : settings_.aspect);
    }
    if (!source || placement_.from.width == 0) {
        clear_black(cmd, target);
        ++counters_.black;
        return;
    }
    if (placement_.bars) {
        clear_black(cmd, target);
        stream_.transfer_barrier();
        ++counters_.bars;
    }
    source->change_layout(cmd, ImageLayout::transfer_source);
    const BlitSource halved = halve(cmd, *source, extent);
    const PixelRectangle& from = halved.rectangle;
    const PixelRectangle& to = placement_.to;
    const VkImageBlit region{
        .srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .srcOffsets = {{from.x, from.y, 0}, {from.x + from.width, from.y + from.height, 1}},
        .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
        .dstOffsets = {{to.x, to.y, 0}, {to.x + to.width, to.y + to.height, 1}}};
    const bool linear = (device_.format_properties(source->info().format).optimalTilingFeatures &
                         VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) != 0;
    vk_.vkCmdBlitImage(cmd, halved.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region,
                       linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
    ++counters_.pictures;
}

// Only a picture at a resolution scale above 1 is halved; the source is in the transfer-source
// layout, and so is each halving image once written.
PresentJob::BlitSource PresentJob::halve(VkCommandBuffer cmd, Image& source, Extent target) {
    BlitSource current{source.handle(), placement_.from};
    const ImageInfo& info = source.info();
    if (!info.scale.scaled || !(info.scale.x > 1))
        return current;
    const std::vector<Extent> steps =
        halving_steps({static_cast<std::uint32_t>(current.rectangle.width),
                       static_cast<std::uint32_t>(current.rectangle.height)},
                      target);
    if (steps.empty())
        return current;
    constexpr VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_BLIT_SRC_BIT |
                                            VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                            VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    if ((device_.format_properties(info.format).optimalTilingFeatures & needed) != needed) {
        ++counters_.unhalved;
        return current;
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Extent size = steps[i];
        std::unique_ptr<Image>& halving = halving_[i];
        if (halving &&
            (halving->info().format != info.format || halving->info().extent.width != size.width ||
             halving->info().extent.height != size.height))
            stream_.retire(
                [old = std::shared_ptr<Image>(std::move(halving))]() mutable { old.reset(); });
        if (!halving)
            halving = std::make_unique<Image>(device_, allocator_,
                                              ImageInfo{.format = info.format,
                                                        .extent = {size.width, size.height, 1},
                                                        .usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                                                 VK_IMAGE_USAGE_TRANSFER_DST_BIT});
        halving->change_layout(cmd, ImageLayout::transfer_destination);
        const PixelRectangle& from = current.rectangle;
        const std::int32_t width = static_cast<std::int32_t>(size.width);
        const std::int32_t height = static_cast<std::int32_t>(size.height);
        const VkImageBlit region{
            .srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
            .srcOffsets = {{from.x, from.y, 0}, {from.x + from.width, from.y + from.height, 1}},
            .dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
            .dstOffsets = {{0, 0, 0}, {width, height, 1}}};
        vk_.vkCmdBlitImage(cmd, current.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           halving->handle(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region,
                           VK_FILTER_LINEAR);
        halving->change_layout(cmd, ImageLayout::transfer_source);
        current = {halving->handle(), {0, 0, width, height}};
        ++counters_.halvings;
    }
    return current;
}

}  // namespace ks::gfx::vk
