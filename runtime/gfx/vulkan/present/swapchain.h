// The window side of the renderer: the swapchain for the window's drawable area with its images
// and views, made again when the size changes or the surface says it is out of date, and a small
// present path that shows an image cleared to one colour (the start-up self-test uses it).
//
// Render thread only; the counters are read on any thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "gfx/vulkan/device/device.h"
#include "gfx/vulkan/present/present_mode.h"

namespace ks::gfx::vk {

enum class ColourClass : std::uint8_t { sdr = 0, hdr10 = 1, scrgb = 2 };

// A picture recorded and waiting to be shown: record 0 waits for the frame pacer's tick, record 1
// is the game's frame that follows a generated picture.
struct HeldPresent {
    bool pending = false;
    bool suboptimal = false;         // the acquire answered VK_SUBOPTIMAL_KHR
    bool fight = false;              // handed to the frame pacer
    bool generated_follows = false;  // a game frame waits in record 1 behind this picture
    bool frame = false;  // a frame of the game, not a picture in between or one shown again
    bool timed = false;  // its present time was noted as it was held
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    std::uint32_t image = 0;
    VkSemaphore wait = VK_NULL_HANDLE;
};

// What the frame pacer and the frame-generation timer learn of the presents issued.
class PresentListener {
public:
    virtual ~PresentListener() = default;
    virtual void clear_planned_target() {}     // record 0 is about to be shown
    virtual void presented(bool /*fight*/) {}  // a frame of the game was shown
    virtual void arm_deadline() {}             // a generated picture was shown: its frame follows
};

struct SwapchainCounters {
    // Frames of the game shown or held, whatever the present answered; pictures in between and
    // pictures shown again are not frames. The clear presents count theirs.
    std::atomic<std::uint64_t> presented = 0;
    // Every picture that reached the window (or was held to reach it), frames or not: a frame
    // shown again while the game is held keeps the window alive for the stall watchdog.
    std::atomic<std::uint64_t> reached = 0;
    std::atomic<std::uint64_t> not_presented = 0;  // no surface area, or a failed call
    std::atomic<std::uint64_t> remade = 0;
};

class Swapchain {
public:
    Swapchain(const Device& device, PresentModeSettings settings);
    ~Swapchain();

    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    // Chooses the present mode again, as the settings panel asks; the swapchain is made again at
    // the next present.
    void choose_present_mode(const PresentModeSettings& settings);

    // Whether the images are written as sRGB, as a window texture of an sRGB format needs, so that
    // a blit keeps its colours. Where the surface offers no such format the images stay as they
    // are. True when the format changes: the swapchain must then be made again.
    bool choose_srgb(bool srgb);
    // The colour class of the next swapchain made; an HDR class the surface does not offer stays
    // SDR.
    void set_colour_class(ColourClass colour) { wanted_class_ = colour; }
    // The SDR format, which an HDR picture is composed in before the HDR pass.
    VkFormat sdr_format() const;

    // Makes the swapchain for the current drawable area. False when the window has no area.
    bool create();
    void destroy();
    bool exists() const { return swapchain_ != VK_NULL_HANDLE; }

    // Shows one image cleared to the colour.
    void present_clear(const float (&colour)[4]);

    // Waits for the clear present's submission, if one is pending.
    void wait_clear_fence();

    // The held presents, which the present job fills, and their issue: at the pacer's tick (record
    // 0), or late, when the frame after a generated one is due (record 1, unless 0 still waits).
    HeldPresent& held(int record) { return held_[record]; }
    // The pacer hears of a frame sent after a hold once it is sent; of one sent as it is made,
    // before, so that its note of the present does not take in the present's own wait.
    enum class PacerNote : std::uint8_t { after_present, before_present };
    void queue_present(int record, PresentListener& listener,
                       PacerNote note = PacerNote::after_present);
    void present_now(PresentListener& listener) { queue_present(0, listener); }
    // Record 0, just filled, goes out at once.
    void present_at_once(PresentListener& listener) {
        queue_present(0, listener, PacerNote::before_present);
    }
    void present_late(PresentListener& listener) {
        if (!held_[0].pending)
            queue_present(1, listener);
    }
    // A present answered out of date or suboptimal: the present job makes the swapchain again
    // before its next acquire.
    bool needs_remaking() const { return remake_; }
    void remade() { remake_ = false; }
    // The present job's own counts: a picture without an image, a swapchain dropped to be made
    // again.
    void count_not_presented() { ++counters_.not_presented; }
    void count_presented() { ++counters_.presented; }
    void count_remade() { ++counters_.remade; }

    struct PresentTiming {
        std::chrono::steady_clock::time_point last{};
        std::chrono::steady_clock::duration longest{};
    };
    const PresentTiming& timing() const { return timing_; }
    // The time of a present: one sent, or one held for later, which is noted as it is held.
    void note_present_time();

    VkSwapchainKHR handle() const { return swapchain_; }
    VkFormat format() const { return format_.format; }
    Extent extent() const { return extent_; }
    // The window's drawable size when the swapchain was made; a present that finds another makes
    // the swapchain again.
    Extent window_size() const { return window_size_; }
    VkPresentModeKHR present_mode() const { return mode_; }
    ColourClass colour_class() const { return colour_class_; }
    bool copies_out() const { return transfer_source_; }  // images can be read for screenshots
    const std::vector<VkImage>& images() const { return images_; }
    const std::vector<VkImageView>& views() const { return views_; }

    const SwapchainCounters& counters() const { return counters_; }

    // The creation line of the start: extent, image count, format, present mode.
    std::string description() const;

private:
    void make_views();
    void record_clear(VkImage image, const float (&colour)[4]);

    const Device& device_;
    const DeviceCalls& vk_;
    VkPresentModeKHR mode_ = VK_PRESENT_MODE_FIFO_KHR;
    VkSurfaceFormatKHR format_{};
    bool srgb_ = false;
    ColourClass colour_class_ = ColourClass::sdr;
    ColourClass wanted_class_ = ColourClass::sdr;
    VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
    Extent extent_;
    Extent window_size_;
    bool transfer_source_ = false;
    std::vector<VkImage> images_;  // all of them, however many the driver gives
    std::vector<VkImageView> views_;

    // The clear present's own objects. A present waits on the semaphore of its image, so that a
    // semaphore is never signalled again before the present that waits on it has taken it; they
    // outlive the swapchains, as the presents that waited on them may not be done.
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer clear_cmd_ = VK_NULL_HANDLE;
    VkSemaphore acquired_ = VK_NULL_HANDLE;
    std::vector<VkSemaphore> cleared_;
    VkFence clear_fence_ = VK_NULL_HANDLE;
    bool clear_pending_ = false;

    std::array<HeldPresent, 2> held_;
    bool remake_ = false;
    PresentTiming timing_;

    SwapchainCounters counters_;
};

}  // namespace ks::gfx::vk
