/*
 * Runs the game's threads on host threads and keeps the record behind each of its thread objects.
 * create stores the task, start makes a thread block, a ThreadRun and a host thread, and
 * os_thread_entry calls the game's function and signals an event when it is done. That event is
 * looked up by the same guest address as the GuestThread. mutex_ guards the record, and run_ is
 * set just while the current run is alive, which tells the other methods whether there is a host
 * thread to change.
 */
#include "os/guest_thread.h"

#include "core/guest_call.h"
#include "core/guest_stack.h"
#include "core/trace.h"
#include "os/handlers.h"
#include "os/objects.h"
#include "os/thread_storage.h"
#include "platform/virtual_memory.h"

namespace ks::os {
namespace {

// Stays 0 on a thread that os_thread_entry did not start; os_current_thread then answers with the
// main thread's object.
thread_local GuestAddress current_thread = 0;

bool is_main_thread(const ThreadType& object) {
    return guest_address(&object) == os_main_thread_object();
}

Event& end_of(const ThreadType& object) { return os_object_find<Event>(guest_address(&object)); }

// The game may poll the state while the thread changes it.
void set_state(ThreadType& object, ThreadType::State state) {
    std::atomic_ref(object.state).store(state, std::memory_order_release);
}

}  // namespace

GuestAddress os_main_thread_object() {
    alignas(16) static std::uint8_t object[1024];
    return guest_address(object);
}

GuestAddress os_current_thread() {
    return current_thread != 0 ? current_thread : os_main_thread_object();
}

void os_pin_main_thread(GuestStack stack) {
    const GuestAddress main = os_main_thread_object();
    // The main thread gets a record with a stack but no run and no id, since start is not called
    // for it here. Waiting for it thus returns at once.
    os_object_find<GuestThread>(main).create(*core::guest_pointer<ThreadType>(main),
                                             {.stack = stack}, {});
    if (const ConsoleCores& cores = os_console_cores(); cores.is_on()) {
        platform::set_thread_processors(platform::current_thread_id(), cores.masks()[0]);
        platform::set_thread_priority_steady(platform::current_thread_id());
        platform::set_thread_priority(platform::current_thread_id(), platform::Priority::normal);
    }
}

void GuestThread::create(ThreadType& object, const GuestTask& task, const Placement& placement) {
    const std::lock_guard lock(mutex_);
    task_ = task;
    placement_ = placement;
    name_ = nullptr;
    id_ = 0;
    // An earlier run on this object is not stopped, just let go: when it ends it finds that run_
    // is no longer its own and leaves the event alone.
    run_ = nullptr;
    end_of(object).reset(false, ClearMode::manual);
    set_state(object, ThreadType::State::created);
}

Result<> GuestThread::start(ThreadType& object, GuestAddress caller) {
    // Held until the return, so the new thread cannot reach the game's code before id_ and run_
    // are set.
    const std::lock_guard lock(mutex_);
    os_thread_log_printf(
        "  start  %-28s entry %llx priority %2d ideal core %d mask %llx stack 0x%llx (called from "
        "%llx)\n",
        printable_name(name_), task_.entry, placement_.priority, placement_.ideal_core,
        placement_.core_mask, task_.stack.size, caller);
    set_state(object, ThreadType::State::started);

    // Until keep and release below, the block and the run belong to this function, so a failure on
    // the way gives them back.
    platform::Mapping block = KS_TRY(platform::Mapping::allocate(core::thread_block_size));
    guest_tls_init(block.address());
    store(block.data() + core::thread_block_current_thread, guest_address(&object));

    auto run = std::make_unique<ThreadRun>();
    run->name = name_;
    run->context.tpidr = block.address();
    run->context.x[core::stack_pointer] = task_.stack.top();

    const ConsoleCores& cores = os_console_cores();
    // The task is copied into the new thread, because a later create may overwrite task_ while
    // that thread still runs. The run is captured by reference and lives on the heap, so it
    // outlasts this call.
    platform::Thread thread = KS_TRY(platform::Thread::start(
        {.name = name_ ? name_ : "guest thread",
         .stack_size = host_stack_size,
         .priority = cores.host_priority(placement_.priority),
         .processors = cores.host_processors(placement_.core_mask),
         .steady_priority = cores.is_on()},
        [this, &object, &run = *run, task = task_] { os_thread_entry(object, run, task); }));
    run->host_thread = id_ = thread.id();
    thread.detach();
    // The thread uses both the block and the run from here on, so their owners must let go of them
    // before they leave scope.
    block.keep();
    run_ = run.release();
    list_thread_run(*run_);
    end_of(object).clear();
    return {};
}

void GuestThread::os_thread_entry(ThreadType& object, ThreadRun& run, const GuestTask& task) {
    std::unique_lock lock(mutex_);  // start has it until this thread is on record
    lock.unlock();

    current_thread = guest_address(&object);
    core::set_thread_guest_stack(task.stack.base, task.stack.size,
                                 {core::GuestStackOrigin::thread_creation, run.name});
    if (!os_console_cores().is_on())
        hooks().display_use_performance_cores();

    core::trace_printf("--- thread %llx started (entry %llx, name %s)\n", current_thread,
                       task.entry, printable_name(run.name));
    run.context.x[0] = task.argument;
    core::guest_call(run.context, task.entry);
    // The state changes before the destructors run and before the event is signalled. A game that
    // polls it can see returned while the thread is still finishing; wait holds out until the
    // signal.
    set_state(object, ThreadType::State::returned);
    // They may call the guest, so they need the run's context and the thread's block while both
    // are still in use.
    run_tls_destructors(run.context);
    core::trace_printf("--- thread %llx finished\n", current_thread);

    lock.lock();
    run.host_thread = 0;
    if (run_ == &run) {  // else the object has been created anew meanwhile
        run_ = nullptr;
        end_of(object).signal();
    }
}

void GuestThread::wait(const ThreadType& object) {
    // id() gives the mutex back before the wait begins. Holding it would deadlock, as the ending
    // thread needs it to signal. A thread that was never started has id 0 and is not waited for;
    // one that has ended keeps its id and its signalled event, so waiting again returns at once.
    if (id() != 0)
        end_of(object).wait();
}

void GuestThread::destroy(ThreadType& object) {
    // Comes before the lock for the same reason as in wait.
    wait(object);
    const std::lock_guard lock(mutex_);
    id_ = 0;
    set_state(object, ThreadType::State::destroyed);
}

// The caller must hold mutex_. Before start the name is just stored, and start passes it to the
// host thread.
void GuestThread::rename(std::string_view name) {
    name_ = keep_thread_name(name);
    if (run_) {
        run_->name = name_;
        platform::set_thread_name(id_, name);
    }
}

void GuestThread::set_name(ThreadType& object, std::string_view name) {
    const std::lock_guard lock(mutex_);
    rename(name);
    object.name = name_;
}

const char* GuestThread::name(const ThreadType& object) {
    const std::lock_guard lock(mutex_);
    // A name is made up on the first request and then kept. An object at 0x7100 becomes
    // Thread_0x0000000000007100.
    if (!name_) {
        rename(is_main_thread(object)
                   ? "MainThread"
                   : core::string_printf("Thread_0x%016llx", guest_address(&object)));
    }
    return name_;
}

const char* GuestThread::name_in_log(const ThreadType& object) const {
    return is_main_thread(object) ? "the main thread" : printable_name(name_);
}

// Never a thread that has ended: the system may have given its id to another.
platform::ThreadId GuestThread::host_thread_to_change(const ThreadType& object) const {
    // The caller must hold mutex_, so that the run cannot end between this check and the change.
    if (run_)
        return id_;
    // Without a run, a thread can still change itself, which is how the main thread's own requests
    // take effect. 0 means there is no host thread to change, and the request is just recorded.
    return guest_address(&object) == os_current_thread() ? platform::current_thread_id() : 0;
}

int GuestThread::change_priority(const ThreadType& object, int priority, GuestAddress caller) {
    const std::lock_guard lock(mutex_);
    os_thread_log_printf("  change priority of %s: %d -> %d (called from %llx)\n",
                         name_in_log(object), placement_.priority, priority, caller);
    if (const platform::ThreadId host = host_thread_to_change(object))
        platform::set_thread_priority(host, os_console_cores().host_priority(priority));
    // Stored even when no host thread was changed, since start reads the priority from here. The
    // game gets the previous one back.
    return std::exchange(placement_.priority, priority);
}

void GuestThread::set_cores(const ThreadType& object, int core, CoreMask mask,
                            GuestAddress caller) {
    const std::lock_guard lock(mutex_);
    os_thread_log_printf(
        "  core mask of %s: ideal %d mask %llx (was ideal %d mask %llx; %s; called from %llx)\n",
        name_in_log(object), core, mask, placement_.ideal_core, placement_.core_mask,
        id_ != 0 ? "running" : "not started", caller);
    placement_.set_cores(core, mask);
    const ConsoleCores& cores = os_console_cores();
    if (const platform::ThreadId host = host_thread_to_change(object); host && cores.is_on()) {
        // The mask is read back from placement_ after set_cores has updated it, so the host
        // follows what was recorded and not the bare argument.
        platform::set_thread_processors(host, cores.host_processors(placement_.core_mask));
        platform::set_thread_priority_steady(host);
    }
}

Placement GuestThread::placement() const {
    const std::lock_guard lock(mutex_);
    // Returns a copy, so the caller sees a core and mask that belong together even if set_cores
    // runs next.
    return placement_;
}

GuestStack GuestThread::stack() const {
    const std::lock_guard lock(mutex_);
    return task_.stack;
}

platform::ThreadId GuestThread::id() const {
    const std::lock_guard lock(mutex_);
    return id_;
}

}  // namespace ks::os
