// The way of a frame to the window: acquire, wait on the window's sync, submit, present.
//
// Nothing ever fences the window's sync, so the game's wait on it is where the frame is paced. A
// renderer with paced presents gets the picture before the game's present call: at that wait, or,
// with the pipe on, right after the submission that follows it.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

#include "gfx/common/device.h"
#include "gfx/nvn/settings.h"

namespace ks::nvn {

inline constexpr std::int32_t max_window_textures = 6;

// The record outlives the window.
struct nvn_window {
    std::int32_t texture_count = 0;
    std::int32_t present_interval = 0;
    std::int32_t active_limit = 0;  // 0: all the textures are active
    std::array<gfx::nvn_texture*, max_window_textures> textures{};
    gfx::PixelRectangle crop;
    std::uint64_t native_window = 0;

    std::int32_t active_textures() const {
        return active_limit != 0 ? active_limit : texture_count;
    }
};

// Called on the game's threads.
class Presenter {
public:
    Presenter(gfx::Device& device, const Settings& settings);

    // Any of the three may be null. Only a game that asks for the index moves on to the next one.
    void acquire(const nvn_window* window, const gfx::nvn_sync* sync, std::int32_t* index);
    std::uint32_t acquires() const { return acquires_; }

    bool is_window_sync(const gfx::nvn_sync& sync) const { return &sync == window_sync_; }

    // Whether the wait counts as satisfied after all.
    bool window_wait_failed();

    void after_submission();
    void present(const nvn_window* window, std::int32_t index);

    std::string nvn_print_early_presents() const;

private:
    struct Picture {
        const nvn_window* window;
        std::int32_t index;

        gfx::PresentRequest request(std::int32_t fight_frame = 0) const;
        bool operator==(const Picture&) const = default;
    };

    std::int32_t next_index(const nvn_window* window);
    std::optional<Picture> last_acquired();
    void nvn_early_present();
    bool take_early_present(const Picture& picture);
    void wait_for_pace();
    void plan_present();
    bool wait_for_tick();

    gfx::Device& device_;
    const bool pipe_;
    const bool submit_hold_;
    gfx::LimitedLog pipe_notice_{1};

    std::atomic<std::uint32_t> acquires_ = 0;
    std::atomic<const gfx::nvn_sync*> window_sync_ = nullptr;

    // Each is taken by exactly one of the calls that follow the one that set it.
    std::atomic<bool> newly_acquired_ = false;
    std::atomic<bool> wait_failed_ = false;
    std::atomic<bool> present_after_submission_ = false;

    std::mutex lock_;
    std::optional<Picture> acquired_;
    std::optional<Picture> presented_early_;  // until the game's own present call

    std::atomic<std::int64_t> early_presents_ = 0;
    std::atomic<std::int64_t> unmatched_presents_ = 0;
};

}  // namespace ks::nvn
