// The C names of nn::os functions. Each runs whatever handler its C++ function has.
#include "core/abort_report.h"
#include "core/registry.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

// `name` is what the game imports, and `symbol` is the mangled C++ name whose handler does the
// work.
struct Wrapper {
    const char* name;
    const char* symbol;
};

// The position of a row is also the template index of its wrapper, so rows can be added or
// reordered without touching anything else.
constexpr Wrapper wrappers[] = {
    {"nnosGetCurrentThread", "_ZN2nn2os16GetCurrentThreadEv"},
    {"nnosCreateThread", "_ZN2nn2os12CreateThreadEPNS0_10ThreadTypeEPFvPvES3_S3_mi"},
    {"nnosStartThread", "_ZN2nn2os11StartThreadEPNS0_10ThreadTypeE"},
    {"nnosWaitThread", "_ZN2nn2os10WaitThreadEPNS0_10ThreadTypeE"},
    {"nnosDestroyThread", "_ZN2nn2os13DestroyThreadEPNS0_10ThreadTypeE"},
    {"nnosGetThreadPriority", "_ZN2nn2os17GetThreadPriorityEPKNS0_10ThreadTypeE"},
    {"nnosSetThreadNamePointer", "_ZN2nn2os13SetThreadNameEPNS0_10ThreadTypeEPKc"},
    {"nnosSleepThread", "_ZN2nn2os11SleepThreadENS_8TimeSpanE"},
    {"nnosInitializeMutex", "_ZN2nn2os15InitializeMutexEPNS0_9MutexTypeEbi"},
    {"nnosFinalizeMutex", "_ZN2nn2os13FinalizeMutexEPNS0_9MutexTypeE"},
    {"nnosLockMutex", "_ZN2nn2os9LockMutexEPNS0_9MutexTypeE"},
    {"nnosUnlockMutex", "_ZN2nn2os11UnlockMutexEPNS0_9MutexTypeE"},
    {"nnosInitializeEvent", "_ZN2nn2os15InitializeEventEPNS0_9EventTypeEbNS0_14EventClearModeE"},
    {"nnosFinalizeEvent", "_ZN2nn2os13FinalizeEventEPNS0_9EventTypeE"},
    {"nnosSignalEvent", "_ZN2nn2os11SignalEventEPNS0_9EventTypeE"},
    {"nnosWaitEvent", "_ZN2nn2os9WaitEventEPNS0_9EventTypeE"},
    {"nnosGetSystemTick", "_ZN2nn2os13GetSystemTickEv"},
    {"nnosGetSystemTickFrequency", "_ZN2nn2os22GetSystemTickFrequencyEv"},
    {"nnosConvertTickToNanoSeconds", "_ZN2nn2os17ConvertToTimeSpanENS0_4TickE"},
};

core::GuestFunction wrapped_handler(const Ctx& c, const char* symbol) {
    // Reached from a wrapper's first call and not from the install, so a missing handler matters
    // only if the game really uses the C name.
    const core::GuestFunction function = core::handler_lookup(symbol);
    if (!function)
        core::guest_abort_report(c, "nnmisc: no handler for %s, needed by a C wrapper", symbol);
    return function;
}

template <std::size_t index>
void nnmisc_c_wrapper(Ctx* c) {
    // Each index has its own static, so the lookup happens once for each wrapper. The C++ handlers
    // may therefore be registered after this table, but one that is replaced after the first call
    // is not picked up.
    static const core::GuestFunction function = wrapped_handler(*c, wrappers[index].symbol);
    // The context goes on unchanged, so the handler finds the guest's arguments where its C++
    // caller would have put them.
    function(c);
}

constexpr auto handlers = []<std::size_t... index>(std::index_sequence<index...>) {
    // A wrapper receives only the context and could not tell which name it was called by, so each
    // row gets a function of its own: row 0 pairs nnosGetCurrentThread with nnmisc_c_wrapper<0>.
    return std::array{host_handler_entry{wrappers[index].name, nnmisc_c_wrapper<index>}...};
}(std::make_index_sequence<std::size(wrappers)>());

}  // namespace

core::HandlerTable c_wrapper_handlers() { return handlers; }

}  // namespace ks::app
