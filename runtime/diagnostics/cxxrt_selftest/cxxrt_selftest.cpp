/*
 * Runs the sections in the order of the table on a thread of their own with a stack of 1 GiB, and
 * turns the number of failures into the exit code. One Checks object is lent to all the sections,
 * which count into it and use it to call the guest's imports. Its counters are plain integers, so
 * they are read after the thread has been joined. A thread that can't start counts as a failed
 * check.
 */
#include "diagnostics/cxxrt_selftest/cxxrt_selftest.h"

#include "core/registry.h"
#include "core/trace.h"
#include "diagnostics/cxxrt_selftest/checks.h"
#include "diagnostics/sdk_selftest.h"
#include "platform/thread.h"

namespace ks::diagnostics {
namespace {

using core::buffered_printf;

struct Section {
    const char* title;
    void (*run)(Checks&);
};

constexpr Section sections[] = {
    {"sscanf / printf", check_formats},
    {"guard variables", check_guards},
    {"record of readable game-managed memory", check_readable_record},
    {"exception classes and vtables", check_exception_classes},
    {"locale facets and stream vtables", check_facets_and_streams},
    {"__dynamic_cast on the game's RTTI", check_game_rtti},
};

void run_sections(Checks& checks) {
    for (const Section& section : sections) {
        buffered_printf("%s\n", section.title);
        section.run(checks);
    }
}

}  // namespace

void Checks::expect(bool passed, std::string_view name) {
    ++made_;
    if (passed)
        return;
    ++failed_;
    buffered_printf("  FAILED: %s\n", name);
}

// A missing handler raises both counters here, so callers that get 0 can just return. A handler
// that is found leaves the counters alone.
core::GuestAddress Checks::entry(std::string_view import) {
    if (const core::GuestFunction handler = core::handler_lookup(import))
        return core::hostfn_register(core::string_printf("self-test: %s", import), handler);
    expect(false, core::string_printf("no handler for %s", import));
    return 0;
}

int cxxrt_selftest() {
    buffered_printf("\n=== C/C++ runtime self-test\n");
    Checks checks;
    if (auto thread = platform::Thread::start({.name = "self-test", .stack_size = 1 << 30},
                                              [&] { run_sections(checks); }))
        thread->join();
    else
        checks.expect(false, thread.error());
    buffered_printf("=== self-test: %d checks, %d failed\n", checks.made(), checks.failed());
    return exit_code_for(checks.failed());
}

}  // namespace ks::diagnostics
