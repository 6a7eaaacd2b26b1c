// Creating, starting, naming and placing threads.
#include <thread>

#include "core/exit.h"
#include "os/guest_thread.h"
#include "os/handlers.h"
#include "os/object_table.h"

namespace ks::os {
namespace {

// The record is found by the guest address of the ThreadType, so the game must keep passing the
// same object, not a copy.
GuestThread& record_of(const ThreadType& thread) {
    return os_object_find<GuestThread>(guest_address(&thread));
}

// On a host thread that the game did not start, this is the main thread's record.
GuestThread& current_record() { return os_object_find<GuestThread>(os_current_thread()); }

// A null thread means the main thread here, not the calling one.
const ThreadType& or_main_thread(const ThreadType* thread) {
    return thread ? *thread : *core::guest_pointer<ThreadType>(os_main_thread_object());
}

ResultCode create_thread_on(ThreadType& thread, GuestAddress entry, std::uint64_t argument,
                            GuestStack stack, int priority, int core) {
    Placement placement{.priority = priority};
    // Core 2 gives ideal core 2 and mask 0b100. The bound of 64 keeps the shift defined. Negative
    // values such as default_core skip this and leave Placement's own defaults, core 0 with mask
    // 1.
    if (core >= 0 && core < std::numeric_limits<CoreMask>::digits)
        placement.set_cores(core, CoreMask{1} << core);
    record_of(thread).create(thread, {entry, argument, stack}, placement);
    return ResultCode::success;
}

ResultCode create_thread(ThreadType& thread, GuestAddress entry, std::uint64_t argument,
                         GuestStack stack, int priority) {
    return create_thread_on(thread, entry, argument, stack, priority, Placement::default_core);
}

// A host thread that cannot be made leaves the thread started in name only, without a word:
// waiting for it returns at once.
void start_thread(Ctx& c, ThreadType& thread) {
    // The link register holds the guest's return address, which tells the record who started the
    // thread.
    std::ignore = record_of(thread).start(thread, c.x[core::link_register]);
}

void wait_thread(const ThreadType& thread) { record_of(thread).wait(thread); }

void destroy_thread(ThreadType& thread) { record_of(thread).destroy(thread); }

void set_name(ThreadType& thread, const char* name) {
    record_of(thread).set_name(thread, name ? name : "");
}

const char* get_name(const ThreadType& thread) { return record_of(thread).name(thread); }

int current_core() {
    // A processor belongs to a core only while the console core model is on. Without it, or on a
    // processor outside the model, the game is told its ideal core, so the answer stays within
    // what it asked for.
    const auto core = os_console_cores().core_of(platform::current_processor());
    return core ? *core : current_record().placement().ideal_core;
}

void set_core_mask(Ctx& c, const ThreadType* given, int core, CoreMask mask) {
    const ThreadType& thread = or_main_thread(given);
    // `core` may also be any_core, default_core or keep_core, which Placement::set_cores resolves
    // against the mask.
    record_of(thread).set_cores(thread, core, mask, c.x[core::link_register]);
}

// Serves both the base and the current priority, so the game sees no difference between the two.
int get_priority(const ThreadType* thread) {
    return record_of(or_main_thread(thread)).placement().priority;
}

int change_priority(Ctx& c, const ThreadType* given, int priority) {
    const ThreadType& thread = or_main_thread(given);
    return record_of(thread).change_priority(thread, priority, c.x[core::link_register]);
}

std::uint64_t get_id(GuestAddress thread) {
    const platform::ThreadId id = os_object_find<GuestThread>(thread).id();
    // A record whose id is 0 gives the calling thread's id in its place.
    return id != 0 ? id : platform::current_thread_id();
}

// libc++ takes id 0 for "no thread". Widening to 64 bits before the addition keeps the largest
// narrower id from wrapping round to 0.
std::uint64_t libcxx_current_id() { return std::uint64_t{platform::current_thread_id()} + 1; }

// Either pointer may be null when the game wants only the other value.
void get_stack_info(GuestAddress* base, std::uint64_t* size) {
    const GuestStack stack = current_record().stack();
    if (base)
        *base = stack.base;
    if (size)
        *size = stack.size;
}

// The two CreateThread overloads are told apart by their full signatures; the rest go by name
// alone. The available core mask is the constant 0b111, whether or not the core model is on.
constexpr host_handler_entry handlers[] = {
    {"nn::os::CreateThread(nn::os::ThreadType*, void (*)(void*), void*, void*, unsigned long, int)",
     handler<create_thread>},
    {"nn::os::CreateThread(nn::os::ThreadType*, void (*)(void*), void*, void*, unsigned long, int, "
     "int)",
     handler<create_thread_on>},
    {"nn::os::StartThread", handler<start_thread>},
    {"nn::os::WaitThread", handler<wait_thread>},
    {"nn::os::DestroyThread", handler<destroy_thread>},
    {"nn::os::SetThreadName", handler<set_name>},
    {"nn::os::GetThreadNamePointer", handler<get_name>},
    {"nn::os::GetCurrentThread", handler<os_current_thread>},
    {"nn::os::GetCurrentCoreNumber", handler<current_core>},
    {"nn::os::GetThreadAvailableCoreMask", returns<available_cores>},
    {"nn::os::SetThreadCoreMask", handler<set_core_mask>},
    {"nn::os::GetThreadPriority", handler<get_priority>},
    {"nn::os::GetThreadCurrentPriority", handler<get_priority>},
    {"nn::os::ChangeThreadPriority", handler<change_priority>},
    {"nn::os::GetThreadId", handler<get_id>},
    {"nn::os::GetCurrentStackInfo", handler<get_stack_info>},
    {"nn::os::YieldThread", handler<[] { std::this_thread::yield(); }>},
    {"std::__1::__libcpp_thread_get_current_id", handler<libcxx_current_id>},
};

}  // namespace

core::HandlerTable thread_handlers() { return handlers; }

}  // namespace ks::os
