// What nn::oe tells the game in messages: that its focus has changed, and that it should exit.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "services/app/app.h"

namespace ks::app {

enum class Message : std::uint32_t { exit_request = 4, focus_state_changed = 15 };
enum class FocusState { in_focus = 1, out_of_focus = 2, background = 3 };
enum class FocusMode { suspend = 0, notify = 1, suspend_and_notify = 2, in_focus_only = 3 };

// Safe from any thread.
class Notifications {
public:
    std::optional<Message> pop();

    // Follows the window, unless it did so a moment ago, and returns the state.
    FocusState check_focus(WindowState window, platform::Clock::time_point now);

    // The next check is never skipped.
    void set_focus_mode(FocusMode mode);

    // Only a game inside an exit-request handling section is told.
    bool post_exit_request();

    // Both return whether the host must now end.
    bool enter_exit_section();
    bool leave_exit_section();

private:
    void push(Message message);
    FocusState focus_for(WindowState window) const;

    std::mutex mutex_;
    std::deque<Message> queue_;

    FocusState focus_ = FocusState::in_focus;
    FocusMode mode_ = FocusMode::suspend;
    platform::Clock::time_point next_check_;
    bool window_has_had_focus_ = false;
    bool change_is_untold_ = false;

    unsigned section_depth_ = 0;
    bool exit_requested_ = false;
};

}  // namespace ks::app
