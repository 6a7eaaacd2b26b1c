/*
 * Reports on the guest main thread from another thread, without stopping it for the register
 * reads. Registers come straight from its Ctx; the host stack comes from sample_thread, whose
 * addresses are translated back to guest functions. whereabouts_report mixes both for a quick
 * look, while profile_main_thread counts one or the other over a window. main_stack_report looks
 * only at the stack's memory.
 */
#include "diagnostics/main_thread.h"

#include <algorithm>
#include <array>
#include <map>

#include "core/crash_report.h"
#include "core/game_library.h"
#include "core/printf.h"
#include "platform/clock.h"
#include "platform/virtual_memory.h"

namespace ks::diagnostics {
namespace {

using namespace std::chrono_literals;
using core::GuestAddress;
using core::link_register;
using core::string_printf;
using platform::Clock;

// Takes a copy, since the name of the handler may go away between two looks.
std::string position(const Ctx c) {
    // x19 to x28 are the registers a callee must preserve on AArch64, so they tend to hold a
    // function's longer-lived values. Rows end after x21, x24 and x27.
    constexpr std::size_t first_saved = 19, last_saved = 28;
    std::string text = string_printf(
        "main thread: last function f_%llx  lr=%llx  %s%s (from %llx)\n", c.fn, c.x[link_register],
        c.host_name ? "in " : "", c.host_name ? c.host_name : "guest code", c.host_caller);
    for (std::size_t i = first_saved; i <= last_saved; ++i)
        text += string_printf("  x%d %016llx%s", i, c.x[i], i % 3 == 0 ? "\n" : "");
    return text + "\n";
}

std::string host_sample(platform::ThreadId thread, int number) {
    constexpr std::size_t most_functions = 12;
    std::array<platform::StackFrame, 200> buffer;
    const platform::StackFrames frames = platform::sample_thread(thread, buffer);
    if (frames.empty())
        return {};
    const void* const instruction = core::guest_pointer(frames[0].address);
    const GuestAddress innermost = core::fn_table_lookup(frames[0].address);
    std::string text =
        string_printf("  host rip sample %d: rip=%p -> f_%llx |", number, instruction, innermost);
    // Zero means the thread is outside lifted code, for instance in a host handler. The list that
    // follows still shows which guest functions led there.
    if (innermost == 0)
        text += string_printf(" [host %p]", instruction);
    for (const GuestAddress function : core::lifted_functions(frames, most_functions))
        text += string_printf(" f_%llx", function);
    return text + "\n";
}

// Reads the current function in a tight loop. The volatile access makes every turn fetch it anew;
// otherwise the compiler could keep the first value. The clock is consulted only every 4096 reads,
// so that asking for the time does not take most of the samples' time.
std::string count_current_functions(const volatile Ctx* context, Clock::time_point end) {
    constexpr int reads_between_clock_checks = 4096;
    struct Seen {
        GuestAddress first_link;
        std::uint64_t reads;
    };
    std::map<GuestAddress, Seen> functions;
    std::uint64_t reads = 0;
    do {
        for (int i = 0; i < reads_between_clock_checks; ++i, ++reads) {
            const GuestAddress function = context->fn;
            // Only the link register of the first sighting is kept. It is read after the function,
            // so the thread may have moved on in between and the two need not belong together.
            ++functions.try_emplace(function, Seen{context->x[link_register], 0})
                  .first->second.reads;
        }
    } while (Clock::now() < end);

    std::string text = string_printf(
        "\n[prof] %u reads of the main thread's current function (function, first lr seen: "
        "reads)\n",
        reads);
    for (const auto& [function, seen] : functions)
        text += string_printf("[prof] f_%llx lr %llx: %u\n", function, seen.first_link, seen.reads);
    return text;
}

std::string count_callers(platform::ThreadId thread, Clock::time_point end) {
    constexpr std::size_t most_functions = 64;
    std::array<platform::StackFrame, 400> buffer;
    std::map<std::pair<GuestAddress, GuestAddress>, unsigned> calls;
    unsigned samples = 0;
    do {
        const platform::StackFrames frames = platform::sample_thread(thread, buffer);
        const std::vector<GuestAddress> stack = core::lifted_functions(frames, most_functions);
        // The stack is listed innermost first. A, B, C counts A <- B, B <- C and C <- 0, where 0
        // stands for no further caller in the list. With recursion a pair can occur twice in one
        // stack, so its count can exceed the number of samples.
        for (std::size_t i = 0; i < stack.size(); ++i)
            ++calls[{stack[i], i + 1 < stack.size() ? stack[i + 1] : 0}];
        samples += !frames.empty();
        platform::sleep_for(1ms);
    } while (Clock::now() < end);

    std::string text = string_printf(
        "\n[prof] %u samples of the main thread (callee <- caller: samples)\n", samples);
    for (const auto& [call, count] : calls)
        text += string_printf("[prof] f_%llx <- f_%llx: %u\n", call.first, call.second, count);
    return text;
}

}  // namespace

std::string main_stack_report(GuestAddress base, std::uint64_t size) {
    const std::span words(core::guest_pointer<const std::uint64_t>(base), size / 8);
    // The stack grows down, so the lowest non-zero word marks the deepest use, given that the
    // memory began as zeros. In a stack of 0x1000 bytes whose first non-zero word is at 0xc00,
    // 0x400 bytes or 25% were used. Zeros written deeper down go unnoticed, and an untouched stack
    // gives 0.
    const auto lowest_used = std::ranges::find_if(words, std::identity());
    const std::uint64_t used = (words.end() - lowest_used) * sizeof words[0];
    const auto access = [](GuestAddress address) {
        return platform::is_readable(address, 1) ? "ACCESSIBLE" : "no access";
    };
    return string_printf(
        "main guest stack: 0x%llx bytes at %llx, deepest use 0x%llx bytes (%.1f%%); page below: "
        "%s, "
        "page above: %s\n",
        size, base, used, 100.0 * used / size, access(base - 1), access(base + size));
}

std::string whereabouts_report(RunningThread thread) {
    // The pauses add up to 3 * 50 + 8 * 37 = 446 ms, on top of the sampling itself.
    constexpr int host_samples = 3, register_samples = 8;
    std::string text = position(*thread.context);
    for (int i = 0; i < host_samples; ++i) {
        text += host_sample(thread.id, i);
        platform::sleep_for(50ms);
    }
    for (int i = 0; i < register_samples; ++i) {
        const Ctx c = *thread.context;
        text += string_printf(
            "  sample %d: f_%llx lr=%llx x0=%llx x1=%llx x8=%llx x9=%llx x11=%llx x12=%llx\n", i,
            c.fn, c.x[link_register], c.x[0], c.x[1], c.x[8], c.x[9], c.x[11], c.x[12]);
        platform::sleep_for(37ms);
    }
    return text;
}

std::string profile_main_thread(RunningThread thread, const TimeWindow& window) {
    platform::sleep_for(window.start);
    // Taken after the wait, so the length counts from the start of the window. Both profilers look
    // at the clock only after a first pass and so return at least one.
    const Clock::time_point end = platform::deadline_after(window.length);
    return window.rest.starts_with('f') ? count_current_functions(thread.context, end)
                                        : count_callers(thread.id, end);
}

}  // namespace ks::diagnostics
