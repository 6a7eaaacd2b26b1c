/*
 * Times the calls of one import and writes a line about a frame in which they took more than 2 ms
 * together. The start function picks the import and installs an observer in the dispatcher, which
 * hands over the calls. The observer runs the handler itself, then adds the measured call to the
 * watch under a mutex. A frame is described when the first call with another frame number arrives,
 * so a slow frame with no call after it goes unreported.
 */
#include "diagnostics/import_watch.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/dispatch.h"
#include "core/import_table.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/virtual_memory.h"

namespace ks::diagnostics {
namespace {

constexpr Milliseconds slow_frame(2);
constexpr std::size_t most_callers = 64;

// Returns nothing for small numbers and for addresses without 80 readable bytes, as the argument
// need not be a pointer. The text ends at the first unprintable character, the terminator
// included, or after 70. The characters are read as unsigned because isprint is undefined for
// negative values.
std::string text_at(core::GuestAddress address) {
    constexpr std::size_t most_characters = 70, readable = 80;
    constexpr core::GuestAddress highest_small_number = 0x10000;
    if (address <= highest_small_number || !platform::is_readable_run(address, readable))
        return {};
    const auto* const start = core::guest_pointer<const unsigned char>(address);
    return {start, std::find_if_not(start, start + most_characters, ::isprint)};
}

class SharedWatch {
public:
    explicit SharedWatch(std::uint64_t (*frame_number)()) : frame_number_(frame_number) {}

    void observe(Ctx* c, core::GuestFunction run) {
        // Saved before the handler runs, since it may overwrite the registers.
        ImportWatch::Call call{
            .argument = c->x[1], .text = c->x[2], .caller = c->x[core::link_register]};
        const auto start = platform::Clock::now();
        // Runs outside the lock: calls from several threads don't hold each other up, and a
        // handler that leads to the same import again does not deadlock.
        run(c);
        call.time = platform::Clock::now() - start;

        const std::scoped_lock lock(mutex_);
        // Asked after the call, so a call that spans two frames counts for the one in which it
        // ended.
        call.frame = frame_number_();
        if (const std::string line = watch_.add(call); !line.empty())
            core::console_write(line);
    }

private:
    std::uint64_t (*frame_number_)();
    std::mutex mutex_;
    ImportWatch watch_;
};

// Not destroyed at exit, when other threads may still be making calls.
[[clang::no_destroy]] std::optional<SharedWatch> shared_watch;

}  // namespace

std::string ImportWatch::add(const Call& call) {
    std::string line;
    if (call.frame != frame_.number) {
        // The old frame must be described before the next statement resets its totals.
        if (frame_.total > slow_frame)
            line = describe_frame();
        frame_ = {.number = call.frame};
    }
    ++all_calls_;
    ++frame_.calls;
    frame_.total += call.time;
    if (call.time > frame_.slowest.time) {
        frame_.slowest = call;
        // Copied at once, because the guest's memory may hold something else by the time the line
        // is written.
        frame_.slowest_text = text_at(call.text);
    }
    std::vector<core::GuestAddress>& callers = frame_.callers;
    if (callers.size() < most_callers && std::ranges::count(callers, call.caller) == 0)
        callers.push_back(call.caller);
    return line;
}

std::string ImportWatch::describe_frame() const {
    const std::size_t callers = frame_.callers.size();
    // Gives 0 where fewer than four callers were seen. A full list is printed with a "+", because
    // further callers were no longer added.
    const auto caller = [&](std::size_t i) { return i < callers ? frame_.callers[i] : 0; };
    return core::string_printf(
        "import_watch: frame %lld: %lld calls, %.2f ms; slowest %.3f ms (argument 1 = %llu, "
        "argument 2 as text \"%s\", called from %llx); %d%s different return addresses, the first: "
        "%llx %llx %llx %llx; %lld calls since the start\n",
        frame_.number, frame_.calls, frame_.total.count(), frame_.slowest.time.count(),
        frame_.slowest.argument, frame_.slowest_text, frame_.slowest.caller, callers,
        callers == most_callers ? "+" : "", caller(0), caller(1), caller(2), caller(3), all_calls_);
}

void import_watch_start(std::string_view part, std::uint64_t (*frame_number)()) {
    for (const core::Import* import : core::import_table().imports()) {
        // The first import whose name contains the text is watched. If none does, nothing is
        // installed or printed.
        if (!std::string_view(import->name).contains(part))
            continue;
        // The watch must exist before the observer is set, which uses it without a test.
        shared_watch.emplace(frame_number);
        core::dispatch_settings().observed_import = import->index;
        core::dispatch_settings().import_observer = [](Ctx* c, core::GuestFunction call) {
            shared_watch->observe(c, call);
        };
        return core::buffered_printf("import_watch: watching \"%s\"\n", import->name);
    }
}

}  // namespace ks::diagnostics
