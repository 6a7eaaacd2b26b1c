// Looking at, and interfering with, the game's indirect calls: who calls what on which object.
#pragma once

#include <optional>
#include <string>

#include "core/guest.h"
#include "diagnostics/time_window.h"

namespace ks::diagnostics {

struct IndirectCallSettings {
    // Forces a byte of the object in x0 whenever the function is called.
    struct Poke {
        core::GuestAddress function;
        std::uint64_t offset;
        std::uint8_t value;
    };

    std::optional<TimeWindow> window;  // to sample, counted from the first indirect call
    std::optional<Poke> poke;
    std::string chains;  // "function:offset,offset;..." in hexadecimal

    static IndirectCallSettings from_environment();
};

void indirect_calls_start(const IndirectCallSettings& settings);

// The calls seen in the window; empty when none was set.
std::string icall_report(const Ctx* main_context);

// The objects along each chain of pointers, which starts at the x0 of a sampled function.
std::string chain_report();

}  // namespace ks::diagnostics
