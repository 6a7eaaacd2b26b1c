// The boundary of the SDK lift: decides from a function's names what a call of it becomes.
#pragma once

#include <span>
#include <string>

#include "sdklift/roots.h"

namespace ks::sdklift {

struct Callee {
    enum Kind {
        lifted,
        host,        // the host's handler of that name
        host_throw,  // the same, and it never returns
        trap,        // an abort path, or a service that the lift cuts off
        setjmp,
        longjmp,
    };

    Kind kind;
    std::string_view name = {};  // the one that decided

    bool returns() const { return kind != host_throw && kind != trap && kind != longjmp; }
};

// `imports` are the game's: the host has a handler for each.
Callee classify_callee(std::span<const std::string> names, bool is_root, const RootList& roots,
                       const NameSet& imports);

}  // namespace ks::sdklift
