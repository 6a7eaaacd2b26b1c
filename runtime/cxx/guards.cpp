// The guards of function-local static objects: one thread builds the object, the others wait.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "cxx/handlers.h"
#include "cxx/reports.h"
#include "platform/thread.h"

namespace ks::cxx {
namespace {

struct Guard {
    std::atomic<std::uint8_t> built;  // the game reads it without calling us
    bool in_progress;
    platform::ThreadId builder;
};
static_assert(sizeof(Guard) == 8);

// All guards share one lock and one condition: they are contended a few times in a run at most.
class Guards {
public:
    enum class Claim { built, yours, recursive };

    Claim claim(Guard& guard) {
        const platform::ThreadId self = platform::current_thread_id();
        std::unique_lock lock(mutex_);
        settled_.wait(lock,
                      [&] { return guard.built || !guard.in_progress || guard.builder == self; });
        if (guard.built)
            return Claim::built;
        if (guard.in_progress)
            return Claim::recursive;
        guard.in_progress = true;
        guard.builder = self;
        return Claim::yours;
    }

    void settle(Guard& guard, bool built) {
        const std::scoped_lock lock(mutex_);
        guard.builder = 0;
        guard.in_progress = false;
        if (built)
            guard.built = 1;
        settled_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable settled_;
};

[[clang::no_destroy]] Guards guards;

bool acquire(Ctx& c, Guard& guard) {
    const Guards::Claim claim = guards.claim(guard);
    if (claim == Guards::Claim::recursive) {
        nncxxrt_runtime_error(c, "recursive initialisation of the static object guarded at 0x%llx",
                              core::guest_address(&guard));
    }
    return claim == Guards::Claim::yours;
}

template <bool built>
void settle(Guard& guard) {
    guards.settle(guard, built);
}

constexpr core::host_handler_entry handlers[] = {
    {"__cxa_guard_acquire", core::handler<acquire>},
    {"__cxa_guard_release", core::handler<settle<true>>},
    {"__cxa_guard_abort", core::handler<settle<false>>},
};

}  // namespace

core::HandlerTable guard_handlers() { return handlers; }

}  // namespace ks::cxx
