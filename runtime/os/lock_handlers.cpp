// Mutexes of every kind, condition variables and reader-writer locks.
#include <thread>

#include "os/handlers.h"
#include "os/objects.h"
#include "os/wait_trace.h"

namespace ks::os {
namespace {

// The lock lives wholly in the host's record, and the guest's own bytes are neither read nor
// written. A mutex that was never initialised therefore works too: its record is made here.
void lock_mutex(GuestAddress mutex) { os_object_find<Mutex>(mutex).lock(); }

bool try_lock_mutex(GuestAddress mutex) { return os_object_find<Mutex>(mutex).try_lock(); }

void unlock_mutex(GuestAddress mutex) { os_object_find<Mutex>(mutex).unlock(); }

// Keeps the making of the record out of the first lock or wait.
template <class T>
void initialize(GuestAddress object) {
    // A record that is already there is kept as it is, not reset.
    os_object_find<T>(object);
}

// The mutex is looked up in the same table as in lock_mutex, so the wait lets go of the very
// record that the guest locked.
bool wait_condition_until(GuestAddress condition, GuestAddress mutex, Deadline deadline) {
    return os_object_find<ConditionVariable>(condition).wait(os_object_find<Mutex>(mutex),
                                                             deadline);
}

// A ">" line without its "<" in the trace is a thread that is still waiting. The result is dropped
// because a wait without a deadline cannot time out.
void wait_condition(Ctx& c, GuestAddress condition, GuestAddress mutex) {
    trace_wait(c, "cv wait >", condition);
    wait_condition_until(condition, mutex, never);
    trace_wait(c, "cv wait <", condition);
}

// The limit becomes a point in time before the records are looked up, so the look-up counts
// towards it. Returns false when the time ran out.
bool timed_wait_condition(GuestAddress condition, GuestAddress mutex, TimeSpan limit) {
    return wait_condition_until(condition, mutex, deadline_after(limit));
}

void signal_condition(Ctx& c, GuestAddress condition) {
    // Traced before the wake-up, so that this call comes ahead of the "<" trace of the waiter it
    // wakes.
    trace_wait(c, "cv SIGNAL", condition);
    os_object_find<ConditionVariable>(condition).signal();
}

// Kept apart from the traced handler because as_pthread needs an operation that takes nothing but
// the address.
void wake_all(GuestAddress condition) { os_object_find<ConditionVariable>(condition).broadcast(); }

void broadcast_condition(Ctx& c, GuestAddress condition) {
    trace_wait(c, "cv BROADCAST", condition);
    wake_all(condition);
}

// The same operation as a pthread function, which also reports its success.
template <void (*operation)(GuestAddress)>
int as_pthread(GuestAddress object) {
    operation(object);
    return 0;
}

// The SDK's own mutex is one word of guest memory, and is not recursive.
void lock_sdk_mutex(std::uint32_t& word) {
    // 0 is free and 1 is held. A failed exchange writes the value it saw into `free`, so it must
    // be set back to 0 each time round; otherwise the next try would expect 1 and succeed on a
    // mutex that another thread holds.
    for (std::uint32_t free = 0; !std::atomic_ref(word).compare_exchange_strong(free, 1); free = 0)
        std::this_thread::yield();
}

// Serves both Initialize and Unlock, since each only has to leave a 0. The release order shows the
// next holder everything that was written under the lock.
void free_sdk_mutex(std::uint32_t& word) {
    std::atomic_ref(word).store(0, std::memory_order_release);
}

// A guest reader-writer lock begins with the address of its record, null until it is first used.
ReaderWriterLock& rw_lock_record(ReaderWriterLock*& word) {
    const std::atomic_ref slot(word);
    ReaderWriterLock* record = slot.load(std::memory_order_acquire);
    if (record)
        return *record;
    // Two threads may both get here on first use. The exchange lets one record in; the loser's is
    // deleted with `made`, and the failed exchange has put the winner's address into `record`.
    auto made = std::make_unique<ReaderWriterLock>();
    return slot.compare_exchange_strong(record, made.get()) ? *made.release() : *record;
}

void initialize_rw_lock(ReaderWriterLock*& word) {
    // Fresh guest memory may hold anything, and rw_lock_record would take a value other than null
    // for the address of a record. This is a plain store, so no other thread may use the lock yet.
    word = nullptr;
    rw_lock_record(word);
}

// The exchange leaves null behind, so finalizing twice deletes nothing the second time, and a
// later use makes a new record.
void finalize_rw_lock(ReaderWriterLock*& word) { delete std::atomic_ref(word).exchange(nullptr); }

// The guest's thread pointer register tells the callers apart, which is how the lock recognises
// its writer when it comes back.
template <void (ReaderWriterLock::*operation)(ReaderWriterLock::Caller)>
void on_rw_lock(Ctx& c, ReaderWriterLock*& word) {
    (rw_lock_record(word).*operation)(c.tpidr);
}

// Initialising and destroying a pthread mutex have nothing to do: the record is made by the first
// lock and stays in the table. The attributes can be ignored because a Mutex is recursive in any
// case.
constexpr host_handler_entry handlers[] = {
    {"nn::os::InitializeMutex", handler<initialize<Mutex>>},
    {"nn::os::FinalizeMutex", does_nothing},
    {"nn::os::LockMutex", handler<lock_mutex>},
    {"nn::os::TryLockMutex", handler<try_lock_mutex>},
    {"nn::os::UnlockMutex", handler<unlock_mutex>},

    {"std::__1::mutex::lock", handler<lock_mutex>},
    {"std::__1::mutex::unlock", handler<unlock_mutex>},
    {"std::__1::mutex::~mutex", does_nothing},

    {"pthread_mutex_init", returns<0>},
    {"pthread_mutex_destroy", returns<0>},
    {"pthread_mutex_lock", handler<as_pthread<lock_mutex>>},
    {"pthread_mutex_unlock", handler<as_pthread<unlock_mutex>>},
    {"pthread_mutexattr_init", returns<0>},
    {"pthread_mutexattr_settype", returns<0>},
    {"pthread_mutexattr_destroy", returns<0>},
    {"pthread_cond_broadcast", handler<as_pthread<wake_all>>},
    {"pthread_cond_destroy", returns<0>},

    {"nn::os::InitializeConditionVariable", handler<initialize<ConditionVariable>>},
    {"nn::os::FinalizeConditionVariable", does_nothing},
    {"nn::os::WaitConditionVariable", handler<wait_condition>},
    {"nn::os::TimedWaitConditionVariable", handler<timed_wait_condition>},
    {"nn::os::SignalConditionVariable", handler<signal_condition>},
    {"nn::os::BroadcastConditionVariable", handler<broadcast_condition>},

    {"nn::os::SdkMutexType::Initialize", handler<free_sdk_mutex>},
    {"nn::os::SdkMutexType::Lock", handler<lock_sdk_mutex>},
    {"nn::os::SdkMutexType::Unlock", handler<free_sdk_mutex>},

    {"nn::os::InitializeReaderWriterLock", handler<initialize_rw_lock>},
    {"nn::os::FinalizeReaderWriterLock", handler<finalize_rw_lock>},
    {"nn::os::AcquireReadLock", handler<on_rw_lock<&ReaderWriterLock::acquire_read>>},
    {"nn::os::ReleaseReadLock", handler<on_rw_lock<&ReaderWriterLock::release_read>>},
    {"nn::os::AcquireWriteLock", handler<on_rw_lock<&ReaderWriterLock::acquire_write>>},
    {"nn::os::ReleaseWriteLock", handler<on_rw_lock<&ReaderWriterLock::release_write>>},
};

}  // namespace

core::HandlerTable lock_handlers() { return handlers; }

}  // namespace ks::os
