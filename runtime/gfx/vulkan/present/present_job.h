// The present job: the game's window texture, scaled to the swapchain image with black bars where
// its shape leaves them, then shown at once or held for the frame pacer's tick.
//
// A present is two steps: the frame's bookkeeping around it, and the showing of one picture. The
// holds at loading screens show the last picture again through `show` alone.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gfx/common/activity_gate.h"
#include "gfx/vulkan/diagnostics/watchdog.h"
#include "gfx/vulkan/frames/command_stream.h"
#include "gfx/vulkan/frames/pass_times.h"
#include "gfx/vulkan/images/textures.h"
#include "gfx/vulkan/present/after_present.h"
#include "gfx/vulkan/present/flash_detector.h"
#include "gfx/vulkan/present/generated_picture.h"
#include "gfx/vulkan/present/hdr_pass.h"
#include "gfx/vulkan/present/hdr_shot.h"
#include "gfx/vulkan/present/picture.h"
#include "gfx/vulkan/present/presenter.h"
#include "gfx/vulkan/present/swapchain.h"
#include "options/gfx_options.h"

namespace ks::gfx::vk {

struct PresentSettings {
    options::Aspect aspect = options::Aspect::keep;
    // KS_VK_WD_TEST "<frame>[,<seconds>]": the render thread is held that long in the present of
    // that frame, once, for the watchdog to report. 0: never.
    std::int64_t stall_test_frame = 0;
    int stall_test_seconds = 12;
    bool progress_bar = true;  // KS_VK_PROGRESS

    static PresentSettings from_options(const options::gfx_options& options);
    void read_stall_test(std::string_view text);
};

// What the frame pacer plans for the next picture. Without a plan every picture goes out at once.
class FramePacing : public PresentListener {
public:
    virtual bool planned() { return false; }        // hold the picture for the pacer's tick
    virtual bool target_reached() { return true; }  // the tick's time has come already
};

struct PresentCounters {
    std::uint64_t frames = 0;            // presents of the game, shown or not
    std::uint64_t pictures = 0;          // pictures blitted from the window texture
    std::uint64_t black = 0;             // pictures without a source, shown black
    std::uint64_t bars = 0;              // pictures with black bars beside or above them
    std::uint64_t held = 0;              // pictures left for the pacer's tick
    std::uint64_t acquire_failures = 0;  // acquires that failed other than out of date
    std::uint64_t shown_again = 0;       // pictures shown again while the game was held
    std::uint64_t progress_bars = 0;
    std::uint64_t halvings = 0;  // 2:1 blits of a picture drawn above the window's size
    std::uint64_t unhalved = 0;  // such pictures whose format cannot be blitted linearly
};

// The picture being composed: the swapchain's image, or with HDR output the SDR picture that the
// HDR pass reads, in its own format.
struct TappedPicture {
    VkImage image = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    Extent extent;
    bool readable = false;  // it may be a transfer source
};

// Sees the finished picture before it is shown (overlays and captures). The image is in the
// transfer-destination layout and must be left in it.
using PictureTap = std::function<void(VkCommandBuffer cmd, const TappedPicture& picture)>;

// At the frame's start, with the window texture as the game left it (null without one). Not for a
// picture shown again. The first hook holds the game where it must (the loading screen, the
// first-run screen) and may show the frame again; the second follows the hold: the captures.
using FrameStartHook = std::function<void(Image* source, const PresentRequest& request)>;

class PresentJob final : public Presenter {
public:
    // `end_frame` closes the frame's books, with Device::nvn_frame_end.
    PresentJob(const Device& device, Allocator& allocator, Swapchain& swapchain,
               CommandStream& stream, Textures& textures, FramePacing& pacing,
               std::function<void()> end_frame, PresentSettings settings);
    // Waits for the presents' queue to be idle before its semaphores and images go.
    ~PresentJob() override;

    PresentJob(const PresentJob&) = delete;
    PresentJob& operator=(const PresentJob&) = delete;

    void present(const PresentRequest& request) override;
    // One picture onto the window, without the frame's bookkeeping. A picture shown again waits
    // for all GPU work first, so that it is complete.
    void show(const PresentRequest& request, bool again = false);
    // During the frame's start only (the holds): the frame's picture once more, with the progress
    // bar filled to `fraction`; `black` shows a black window instead of the picture, with the
    // bar off (the first-run screen, whose splash the overlays draw).
    void show_again(float fraction, bool black = false);

    // A thinner bar on every frame while the preparation runs behind the game; none: off.
    void set_background_bar(std::optional<float> fraction) { background_bar_ = fraction; }
    // Outside a present: the last frame's picture once more, with what the overlays show now (the
    // settings panel over a held game). False before the first present.
    bool show_last();
    // The present mode chosen again; the swapchain is made again for the next picture.
    void change_present_mode(const PresentModeSettings& settings);

    void set_tap(PictureTap tap) { tap_ = std::move(tap); }
    void set_frame_start(FrameStartHook hold, FrameStartHook after_hold = {}) {
        frame_start_ = std::move(hold);
        after_hold_ = std::move(after_hold);
    }
    // `facts` fills in what the frame's record counts (draws, clears, a fight).
    void set_flash_detector(FlashDetector* detector, std::function<void(FlashRecord&)> facts = {}) {
        flash_ = detector;
        flash_facts_ = std::move(facts);
    }
    void set_flash_detector(FlashDetector* detector) { flash_ = detector; }
    // Whether the frame shown is a fight frame, for the pacer's count and the flash report.
    void set_activity(const ActivityGate* activity) { activity_ = activity; }
    // With frame generation each frame is shown twice: the picture in between, then the frame,
    // held for the present deadline. `upscaler_ran` tells whether the frame has motion vectors,
    // `hudless_taken` whether the draws already copied its picture without the head-up display.
    void set_generation(GeneratedPicture* generation, std::function<bool()> upscaler_ran,
                        std::function<bool()> hudless_taken = {}) {
        generation_ = generation;
        upscaler_ran_ = std::move(upscaler_ran);
        hudless_taken_ = std::move(hudless_taken);
    }
    // HDR output: the choice of the colour class and the pass that writes an HDR swapchain.
    void set_hdr(HdrOutput* output, HdrPass* pass) {
        hdr_ = output;
        hdr_pass_ = pass;
    }
    // KS_HDR_SHOT's read-back of the HDR swapchain image.
    void set_hdr_shot(HdrShot* shot) { hdr_shot_ = shot; }
    // The scene texture of the frame being shown, whose highlights the HDR pass brings back;
    // null without one.
    void set_scene_texture(std::function<Image*()> scene) { scene_ = std::move(scene); }
    // For the translated shaders' tone mapping; any thread.
    std::int32_t hdr_headroom() const { return hdr_headroom_.load(std::memory_order_relaxed); }
    // Where the job is, for the watchdog; `game_thread` answers the thread that queues the
    // presents.
    void set_progress(PresentProgress* progress, std::function<platform::ThreadId()> game_thread) {
        progress_ = progress;
        game_thread_ = std::move(game_thread);
    }
    void set_aspect(options::Aspect aspect) { settings_.aspect = aspect; }
    // KS_VK_PASSTIME: a stamp before each picture's blit.
    void set_pass_times(PassTimes* times) { pass_times_ = times; }

    const PresentCounters& counters() const { return counters_; }
    // The steps of the present being made, for the slow-present line. The frame's end notes its
    // own steps with `note`; once it returns the job notes its end and hands the steps to
    // `job_end`.
    const PresentTimes& times() const { return times_; }
    void note(PresentTimes::Step step) { times_.at[step] = clock_(); }
    void set_job_end(std::function<void(const PresentTimes&)> job_end) {
        job_end_ = std::move(job_end);
    }
    void set_clock(std::function<PresentTimes::Time()> clock) { clock_ = std::move(clock); }
    // Where the last picture went in the swapchain image.
    const PicturePlacement& placement() const { return placement_; }

private:
    bool fight_frame() const { return activity_ && activity_->in_fight(); }
    static constexpr int acquire_semaphores = 8;

    struct Acquired {
        bool image = false;
        bool suboptimal = false;
        std::uint32_t index = 0;
    };

    // The frame's own picture, the one in between shown before it, or the frame behind that.
    enum class Shown : std::uint8_t { frame, generated, behind_generated };
    void show_frame(const PresentRequest& request, Shown shown);
    // Before the pictures of a present: the held ones of the frame before are sent, and the
    // swapchain follows the window texture's colour class, the HDR output and the window's size.
    void prepare_window(const PresentRequest& request, bool again);
    // One picture: acquired, composed, submitted and shown or held.
    void show_picture(const PresentRequest& request, bool again);
    Image* source_of(const PresentRequest& request);
    void remake();
    Acquired acquire(VkSemaphore semaphore);
    VkSemaphore present_semaphore(std::uint32_t index);
    void record_picture(VkCommandBuffer cmd, Image* source, const PresentRequest& request,
                        VkImage target, Extent extent);
    void clear_black(VkCommandBuffer cmd, VkImage target);
    struct BlitSource {
        VkImage image;
        PixelRectangle rectangle;
    };
    BlitSource halve(VkCommandBuffer cmd, Image& source, Extent target);
    void draw_progress_bar(VkCommandBuffer cmd, VkImage target, Extent extent, int lines);
    void ensure_hdr_picture();
    void finish_hdr(VkCommandBuffer cmd, std::uint32_t index);
    void set_stage(PresentStage stage) {
        if (progress_)
            progress_->stage = stage;
    }
    [[gnu::noinline]] void hold_for_stall_test();  // named in the watchdog's stacks

    const Device& device_;
    const DeviceCalls& vk_;
    Allocator& allocator_;
    Swapchain& swapchain_;
    CommandStream& stream_;
    Textures& textures_;
    FramePacing& pacing_;
    std::function<void()> end_frame_;
    PresentSettings settings_;
    PictureTap tap_;
    FrameStartHook frame_start_;
    FrameStartHook after_hold_;
    FlashDetector* flash_ = nullptr;
    std::function<void(FlashRecord&)> flash_facts_;
    std::uint64_t shown_again_at_frame_ = 0;  // for the flash record's extra presents
    const ActivityGate* activity_ = nullptr;
    GeneratedPicture* generation_ = nullptr;
    std::function<bool()> hudless_taken_;
    std::function<bool()> upscaler_ran_;
    Shown shown_ = Shown::frame;  // during show
    Image* generated_ = nullptr;
    HdrOutput* hdr_ = nullptr;
    HdrPass* hdr_pass_ = nullptr;
    HdrShot* hdr_shot_ = nullptr;
    std::function<Image*()> scene_;
    std::unique_ptr<Image> hdr_picture_;  // the picture composed before the HDR pass
    std::atomic<std::int32_t> hdr_headroom_ = 0;
    const PresentRequest* live_ = nullptr;  // during the frame's start
    float bar_fraction_ = 0;
    bool bar_shown_ = false;
    bool black_ = false;  // the picture shown again is left out
    std::optional<float> background_bar_;
    std::unique_ptr<Image> bar_;  // layer 0 light, layer 1 dark
    // Made again, the old one retired, when a picture needs another size or format.
    std::array<std::unique_ptr<Image>, most_halvings> halving_;
    PresentProgress* progress_ = nullptr;
    PassTimes* pass_times_ = nullptr;
    std::function<platform::ThreadId()> game_thread_;
    std::optional<PresentRequest> last_;  // the last present's, for show_last

    // Used in turn; one is taken again only when the submission that waited on it is done.
    std::array<VkSemaphore, acquire_semaphores> acquired_{};
    std::array<std::uint64_t, acquire_semaphores> acquired_waited_{};
    int next_acquired_ = 0;
    // One for each swapchain image, however many there are: an image's semaphore is signalled
    // again only after the image came back from the window. Kept when the swapchain is made
    // again (see remake).
    std::vector<VkSemaphore> presentable_;

    PicturePlacement placement_;
    PresentCounters counters_;
    PresentTimes times_;
    std::function<void(const PresentTimes&)> job_end_;
    std::function<PresentTimes::Time()> clock_ = [] { return std::chrono::steady_clock::now(); };
};

}  // namespace ks::gfx::vk
