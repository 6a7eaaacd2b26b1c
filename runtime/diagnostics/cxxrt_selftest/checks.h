// The sections of the run time's self-test, and what they count with.
#pragma once

#include <string_view>

#include "core/guest_call.h"
#include "diagnostics/scratch_context.h"

namespace ks::diagnostics {

class Checks {
public:
    void expect(bool passed, std::string_view name);

    // Where the handler of that import can be called; without one, a failure and 0.
    core::GuestAddress entry(std::string_view import);

    // Calls a guest address or an import. One that has no handler returns zero.
    template <class R = void, class... Args>
    R call(core::GuestAddress address, Args... arguments) {
        return address != 0 ? core::call_guest<R>(scratch_.ctx(), address, arguments...) : R();
    }

    template <class R = void, class... Args>
    R call(std::string_view import, Args... arguments) {
        return call<R>(entry(import), arguments...);
    }

    int made() const { return made_; }
    int failed() const { return failed_; }

private:
    ScratchContext scratch_;
    int made_ = 0;
    int failed_ = 0;
};

void check_formats(Checks& checks);
void check_guards(Checks& checks);
void check_readable_record(Checks& checks);
void check_exception_classes(Checks& checks);
void check_facets_and_streams(Checks& checks);
void check_game_rtti(Checks& checks);

}  // namespace ks::diagnostics
