/*
 * Tells the game of focus changes and exit requests through a small queue of messages, kept with
 * the rest of the state behind one mutex. Focus is polled: a change is noticed when the game asks
 * for its state or a message, or sets the mode, and not when the window changes. An exit request
 * is accepted only inside an exit-request handling section, and ends the host when the game leaves
 * its outermost section.
 */
#include "services/app/notifications.h"

#include "base/env.h"
#include "core/exit.h"
#include "platform/game_window.h"
#include "services/app/handlers.h"

namespace ks::app {

// Takes no lock, so the caller must hold mutex_, as check_focus and post_exit_request do.
void Notifications::push(Message message) {
    constexpr std::size_t capacity = 16;
    // A full queue drops the new message and keeps the 16 older ones.
    if (queue_.size() < capacity)
        queue_.push_back(message);
}

std::optional<Message> Notifications::pop() {
    const std::scoped_lock lock(mutex_);
    if (queue_.empty())
        return std::nullopt;
    const Message message = queue_.front();
    queue_.pop_front();
    return message;
}

FocusState Notifications::focus_for(WindowState window) const {
    if (window == WindowState::focused || mode_ == FocusMode::in_focus_only)
        return FocusState::in_focus;
    if (window == WindowState::unfocused)
        return FocusState::out_of_focus;
    // Only a minimised window gets here. In the notify mode it counts as background, and in the
    // remaining modes the game still hears that it is in focus.
    return mode_ == FocusMode::notify ? FocusState::background : FocusState::in_focus;
}

FocusState Notifications::check_focus(WindowState window, platform::Clock::time_point now) {
    constexpr std::chrono::milliseconds interval(30);
    const std::scoped_lock lock(mutex_);
    // The focus is judged at most once in 30 ms. Calls in between repeat the last answer and queue
    // nothing.
    if (now < next_check_)
        return focus_;
    next_check_ = now + interval;
    window_has_had_focus_ |= window == WindowState::focused;
    // Until the window has been in front once, the initial focus stands, so a game that starts
    // behind other windows is not told of a loss.
    if (!window_has_had_focus_)
        return focus_;

    if (const FocusState focus = focus_for(window); focus != focus_) {
        focus_ = focus;
        change_is_untold_ = true;
        const char* const name = focus == FocusState::in_focus      ? "in focus"
                                 : window == WindowState::minimised ? "background"
                                                                    : "not in focus";
        core::trace_printf("     nn::oe: focus state -> %d (%s; handling mode %d)\n", focus, name,
                           mode_);
    }
    const bool notifies = mode_ == FocusMode::notify || mode_ == FocusMode::suspend_and_notify;
    // The flag is cleared only in a mode that notifies, because && skips the exchange otherwise. A
    // change seen in a silent mode is therefore told after the game switches to a notifying one,
    // and several such changes give a single message.
    if (notifies && std::exchange(change_is_untold_, false))
        push(Message::focus_state_changed);
    return focus_;
}

void Notifications::set_focus_mode(FocusMode mode) {
    const std::scoped_lock lock(mutex_);
    mode_ = mode;
    // Lifts the 30 ms wait, so that the check made right after the mode is set counts.
    next_check_ = {};
}

bool Notifications::post_exit_request() {
    const std::scoped_lock lock(mutex_);
    if (section_depth_ == 0)
        return false;
    // Kept apart from the message, which a full queue may drop: leaving the section still sees the
    // request.
    exit_requested_ = true;
    push(Message::exit_request);
    return true;
}

bool Notifications::enter_exit_section() {
    const std::scoped_lock lock(mutex_);
    // The depth goes up in any case, but only the outermost entry can report a request.
    return section_depth_++ == 0 && exit_requested_;
}

bool Notifications::leave_exit_section() {
    const std::scoped_lock lock(mutex_);
    // With two nested sections and a request, the first leave takes the depth from 2 to 1 and
    // returns false, and the second reaches 0 and returns true. A leave without an entry is
    // ignored and cannot take the depth below 0.
    return section_depth_ > 0 && --section_depth_ == 0 && exit_requested_;
}

namespace {

[[clang::no_destroy]] Notifications notifications;

// Where the system says which window is in front, it tells of the game window; elsewhere the
// window's own events do.
WindowState window_state() {
    [[clang::no_destroy]] static platform::GameWindow game_window;
    const std::optional<platform::GameWindowState> state = game_window.state();
    // No state means that the system does not say, so the hook answers from the window's events.
    if (!state)
        return hooks().window_state();
    switch (*state) {
    case platform::GameWindowState::in_front: return WindowState::focused;
    case platform::GameWindowState::minimised: return WindowState::minimised;
    default: return WindowState::unfocused;  // the focus waits for the window's first time in front
    }
}

FocusState oe_focus_notify() {
    // Read once. A value that begins with 0 keeps the game in focus for good, and as check_focus
    // is then not called, no focus message is queued either.
    static const bool off = env::text("KS_FOCUS_NOTIFY").value_or("").starts_with('0');
    return off ? FocusState::in_focus
               : notifications.check_focus(window_state(), platform::Clock::now());
}

bool try_pop_message(Message* out) {
    // Polls first, so that a change noticed now can be popped by this same call.
    oe_focus_notify();
    const std::optional<Message> message = notifications.pop();
    // The message has left the queue by now, even if the game passed no place for it.
    if (message && out)
        *out = *message;
    return message.has_value();
}

void set_focus_mode(FocusMode mode) {
    notifications.set_focus_mode(mode);
    oe_focus_notify();
}

void enter_exit_section() {
    if (notifications.enter_exit_section()) {
        core::exit_printf(
            core::exit_normal,
            "\nnn::oe: exit-request handling section entered after an exit request\n");
    }
}

void leave_exit_section() {
    // The mutex is already released when this returns, so the exit does not run with it held.
    if (notifications.leave_exit_section()) {
        core::exit_printf(
            core::exit_normal,
            "\nnn::oe: exit-request handling section left with an exit request pending\n");
    }
}

constexpr host_handler_entry handlers[] = {
    {"nn::oe::TryPopNotificationMessage", handler<try_pop_message>},
    {"nn::oe::GetCurrentFocusState", handler<oe_focus_notify>},
    {"nn::oe::SetFocusHandlingMode", handler<set_focus_mode>},
    {"nn::oe::SetOperationModeChangedNotificationEnabled", does_nothing},
};

constexpr host_handler_entry section_handlers[] = {
    {"nn::oe::EnterExitRequestHandlingSection", handler<enter_exit_section>},
    {"nn::oe::LeaveExitRequestHandlingSection", handler<leave_exit_section>},
};

}  // namespace

// Only the false case means that the host must close by itself. After true, the game is expected
// to leave its section, which ends the host in leave_exit_section.
bool oe_post_exit_request() {
    if (!notifications.post_exit_request())
        return false;
    core::trace_write(
        "     nn::oe: exit requested inside an exit-request handling section: MessageExitRequest "
        "posted\n");
    return true;
}

core::HandlerTable notification_handlers() { return handlers; }
core::HandlerTable exit_section_handlers() { return section_handlers; }

}  // namespace ks::app
