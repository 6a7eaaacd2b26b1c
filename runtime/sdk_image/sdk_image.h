// The SDK's own code, where the build tool has lifted it: its image in memory, its functions as
// handlers of the game's imports, and the calls that it makes back into the host. All of this is
// optional: without sdk.elf the host runs on its own handlers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "core/guest.h"
#include "core/handler.h"
#include "core/result_code.h"
#include "sdklift.h"

namespace ks::sdk_image {

// The game library's tables of lifted SDK code.
struct LiftedSdk {
    std::span<const SdkFn> functions;  // sorted by address
    std::span<const char* const> host_names;
};

struct Settings {
    Path sdk_elf;
    bool replace_host_handlers = true;
    std::string kept_handlers;  // parts of names, separated by commas

    static Settings from_environment(const Path& main_elf);
};

// Maps the image and gives its lifted functions to the SDK imports that have no handler yet, and
// to those that sdklift_install.txt lists.
void sdklift_install(const LiftedSdk& lifted, const Settings& settings);

bool sdklift_is_mapped();
const LiftedSdk& lifted_sdk();

// The address of a symbol that the mapped image defines, or 0.
core::GuestAddress sdklift_symbol(std::string_view name);

// Makes the lifted function of that symbol the handler of the game's import; false if the one or
// the other does not exist.
bool sdklift_register_lifted(const char* symbol);

// Answers lifted SDK code, but not the game, when it calls that name. Only during start-up.
void sdklift_bind_host_name(std::string_view name, core::GuestFunction handler);

// The names that lifted SDK code calls and nobody answers.
std::vector<std::string_view> unserved_host_names();

// The operations that lifted SDK code calls in the host.
void sdk_dispatch(Ctx* c, core::GuestAddress address);
void sdk_host_call(Ctx* c, int index);
[[noreturn]] void sdk_trap_call(Ctx* c, const char* text);

// What the friends service says to a user id (two 64-bit words).
core::ResultCode friends_check_uid(const std::uint64_t* uid, bool is_open_user);

}  // namespace ks::sdk_image
