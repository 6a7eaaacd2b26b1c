// Threads race over the guards of static objects, some of whose first builders give up.
#include <atomic>
#include <thread>

#include "core/printf.h"
#include "diagnostics/cxxrt_selftest/checks.h"
#include "platform/word_wait.h"

namespace ks::diagnostics {
namespace {

// The number is also written out in the failure message below.
constexpr int thread_count = 12;
constexpr int object_count = 400;

// The guard has the eight bytes of the C++ ABI, the first of which becomes nonzero once the object
// is built. The build count is a plain int that nothing but the guard protects.
struct StaticObject {
    alignas(8) std::atomic<std::uint8_t> guard[8];
    int builds;
};

struct GuardFunctions {
    core::GuestAddress acquire, release, abort;
};

// Objects 4, 9, 14 and so on need two builds: the first is aborted, the second released.
int builds_needed(int index) { return index % 5 == 4 ? 2 : 1; }

void use_objects(Ctx& c, GuardFunctions functions, std::span<StaticObject> objects) {
    for (int i = 0; i < object_count; ++i) {
        StaticObject& object = objects[i];
        if (object.guard[0] != 0 || !core::call_guest<int>(c, functions.acquire, &object))
            continue;
        const int builds = object.builds + 1;
        // Gives other threads a chance to arrive while the guard is held, so that they have to
        // wait in acquire.
        if (i % 8 == 0)
            std::this_thread::yield();
        object.builds = builds;
        // After an abort this thread goes on to the next object, so another one, waiting or still
        // to come, has to build this one.
        core::call_guest(c, builds < builds_needed(i) ? functions.abort : functions.release,
                         &object);
    }
}

}  // namespace

void check_guards(Checks& checks) {
    const GuardFunctions functions{checks.entry("__cxa_guard_acquire"),
                                   checks.entry("__cxa_guard_release"),
                                   checks.entry("__cxa_guard_abort")};
    if (!functions.acquire || !functions.release || !functions.abort)
        return;

    std::vector<StaticObject> objects(object_count);
    platform::Latch start(thread_count);
    std::vector<std::jthread> threads;
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&] {
            // Each thread needs its own context for guest calls, and none of them touches checks.
            ScratchContext scratch;
            start.arrive_and_wait();
            use_objects(scratch.ctx(), functions, objects);
        });
    }
    // Destroying a jthread joins it, so the counts can be read without a guard from here on.
    threads.clear();

    int wrong = 0;
    for (int i = 0; i < object_count; ++i) {
        const StaticObject& object = objects[i];
        wrong += object.guard[0] != 1 || object.guard[1] != 0 || object.builds != builds_needed(i);
    }
    checks.expect(wrong == 0,
                  core::string_printf("%d of %d guard variables were initialised a wrong number of "
                                      "times under 12 threads",
                                      wrong, object_count));
}

}  // namespace ks::diagnostics
