// The operations that lifted code calls in the host, and the places where the folders above take
// part in them.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/guest.h"
#include "core/handler.h"

namespace ks::core {

// Runs whatever answers a guest address: a lifted function, an import or a host function.
void call_indirect(Ctx* c, GuestAddress address);

// One call of the import with that index among the dynamic symbols.
void host_import(Ctx* c, int index);

[[noreturn]] void guest_unimpl(GuestAddress address, std::uint32_t word, const char* text);
[[noreturn]] void guest_svc(Ctx* c, std::uint32_t immediate);

// Called for every store-exclusive that fails; speaks up when a loop seems never to succeed.
void stxr_failure_report(Ctx* c, GuestAddress address, std::uint64_t expected, std::uint64_t seen,
                         std::uint64_t desired, int status);

// While the game is held, its threads wait on their way into and out of every import.
void set_guest_hold(bool held);

// Set during start-up. bind_game_library puts the defaults back.
struct DispatchSettings {
    bool count_every_call = false;  // otherwise a bound import is counted up to its third call
    bool list_all_counts = false;
    bool trap_unbound_imports = false;

    void (*sdk_dispatch)(Ctx* c, GuestAddress address) = nullptr;  // answers the SDK image
    void (*on_indirect_call)(Ctx& c, GuestAddress address) = nullptr;
    void (*on_new_hostfn)(std::string_view name, const Handler& handler) = nullptr;

    // Stands around every call of one import, which it makes with `call`.
    void (*import_observer)(Ctx* c, GuestFunction call) = nullptr;
    std::uint32_t observed_import = 0;
};

DispatchSettings& dispatch_settings();

}  // namespace ks::core
