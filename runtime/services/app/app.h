// The small services of the platform that an application meets first: result codes, binary files,
// the operation mode, focus and exit, the language, errors, digests, switching programs, and
// stand-ins for what a PC does not have.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/handler.h"

namespace ks::app {

enum class WindowState { focused, unfocused, minimised };

// What these services ask the rest of the host.
struct Hooks {
    // Asked once, when the game first wants to know.
    bool (*is_handheld)() = [] { return false; };

    // Of a user id's two words.
    bool (*account_is_open_user)(const std::uint64_t* uid) = [](auto) { return false; };

    WindowState (*window_state)() = [] { return WindowState::focused; };

    // Empty follows the system.
    std::string (*language_setting)() = [] { return std::string(); };

    void (*show_error_box)(const std::string& title, const std::string& text) = [](auto&, auto&) {};
};

void sdk_basic_install(const Hooks& hooks);

void sdk_misc_install();

// Binds notifications and the language. The rest, with the `further_fallbacks` of other folders,
// goes only to imports that have no handler yet.
void nnmisc_install(std::initializer_list<core::HandlerTable> further_fallbacks);

void glslc_install();

// For a user who closes the window. True if the game has been told, and will end the host when it
// has saved; false if it is not listening.
bool oe_post_exit_request();

}  // namespace ks::app
