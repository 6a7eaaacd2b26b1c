// The small services of the platform that an application meets first: result codes, binary files,
// the operation mode, switching programs, and stand-ins for what a PC does not have.
#pragma once

#include <cstdint>

namespace ks::app {

// What these services ask the rest of the host.
struct Hooks {
    // Asked once, when the game first wants to know.
    bool (*is_handheld)() = [] { return false; };

    // Of a user id's two words.
    bool (*account_is_open_user)(const std::uint64_t* uid) = [](auto) { return false; };
};

void sdk_basic_install(const Hooks& hooks);

void sdk_misc_install();

}  // namespace ks::app
