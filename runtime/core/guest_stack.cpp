/*
 * Remembers one guest stack per host thread and turns a fault address just below it into a line of
 * text. set_thread_guest_stack must run on the thread itself, since the record is thread-local;
 * until then its size is 0 and no fault counts as an overflow.
 */
#include "core/guest_stack.h"

#include "core/printf.h"

namespace ks::core {
namespace {

struct ThreadStack {
    GuestAddress base = 0;
    std::uint64_t size = 0;
    GuestStackOrigin origin{};
};

constinit thread_local ThreadStack thread_stack;

// Where the size came from, and so how to give the thread more.
const char* origin_text(GuestStackOrigin::Kind kind) {
    switch (kind) {
    case GuestStackOrigin::program_meta:
        return "main.npdm sets its size; KS_MAIN_STACK=bytes gives the thread a larger stack";
    case GuestStackOrigin::environment: return "KS_MAIN_STACK sets its size";
    case GuestStackOrigin::thread_creation:
        return "the game set its size when it created the thread";
    }
    return "";
}

}  // namespace

// Only the pointer to the thread name is kept, so the string must last as long as the record.
void set_thread_guest_stack(GuestAddress base, std::uint64_t size, GuestStackOrigin origin) {
    thread_stack = {base, size, origin};
}

std::optional<std::string> guest_stack_overflow(GuestAddress address) {
    const ThreadStack& stack = thread_stack;
    // The address is compared with the base first because the subtraction is unsigned. With a base
    // of 0x200000, 0x1F0000 still counts and 0x1EFFFF does not.
    if (stack.size == 0 || address >= stack.base || stack.base - address > guest_stack_guard)
        return std::nullopt;
    const char* const name = stack.origin.thread_name;
    const std::string thread = stack.origin.kind == GuestStackOrigin::thread_creation
                                   ? string_printf("the guest thread \"%s\"", name ? name : "?")
                                   : "the guest main thread";
    return string_printf(
        "  this is a STACK OVERFLOW of %s: it ran past the end of its guest stack of 0x%llx bytes "
        "(0x%llx..0x%llx), perhaps in a deep recursion; %s\n",
        thread, stack.size, stack.base, stack.base + stack.size, origin_text(stack.origin.kind));
}

}  // namespace ks::core
