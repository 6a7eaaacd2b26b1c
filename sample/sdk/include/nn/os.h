// Threads, synchronisation, fibers, thread-local slots, ticks and the heap.
#pragma once

#include <nn/result.h>
#include <nn/time_span.h>
#include <stddef.h>
#include <stdint.h>

namespace nn::os {

// Threads. Priority 0 is the highest and 31 the lowest.

struct ThreadType {
    // Storage of 448 bytes that the caller supplies. It must stay at one address from CreateThread
    // to DestroyThread, as the platform refers to the thread by it.
    uint64_t opaque[56];
};

// Halfway down the range. A larger number means less urgent, so 17 yields to 16.
constexpr int DefaultThreadPriority = 16;

// The thread does not run until StartThread. Check the result before that, and keep both the stack
// and `argument` alive until the thread has ended.
Result CreateThread(ThreadType* thread, void (*function)(void*), void* argument, void* stack,
                    size_t stack_size, int priority);
Result CreateThread(ThreadType* thread, void (*function)(void*), void* argument, void* stack,
                    size_t stack_size, int priority, int ideal_core);
void StartThread(ThreadType* thread);
void WaitThread(ThreadType* thread);
// Call WaitThread first; the stack may be reused only after this.
void DestroyThread(ThreadType* thread);
void SetThreadName(ThreadType* thread, const char* name);
const char* GetThreadNamePointer(const ThreadType* thread);
ThreadType* GetCurrentThread();
uint64_t GetThreadId(const ThreadType* thread);
int GetCurrentCoreNumber();
uint64_t GetThreadAvailableCoreMask();
// Bit n of the mask stands for core n, so 0b101 allows cores 0 and 2. The ideal core should be one
// of those allowed.
void SetThreadCoreMask(ThreadType* thread, int ideal_core, uint64_t mask);
int GetThreadPriority(const ThreadType* thread);
int GetThreadCurrentPriority(const ThreadType* thread);
int ChangeThreadPriority(ThreadType* thread, int priority);
void GetCurrentStackInfo(uintptr_t* base, size_t* size);
void YieldThread();
void SleepThread(TimeSpan time);

// Locks.

struct MutexType {
    uint64_t opaque[4];
};

// With `recursive` the owner may lock again, and must then unlock as many times as it locked.
void InitializeMutex(MutexType* mutex, bool recursive, int lock_level);
void FinalizeMutex(MutexType* mutex);
void LockMutex(MutexType* mutex);
bool TryLockMutex(MutexType* mutex);
void UnlockMutex(MutexType* mutex);

// Has no constructor, so a local one holds garbage until Initialize is called. It takes 4 bytes
// where a MutexType takes 32.
struct SdkMutexType {
    void Initialize();
    void Lock();
    void Unlock();

    uint32_t opaque;
};

struct ConditionVariableType {
    uint64_t opaque[2];
};

// Timeout is 0, so in a condition the status reads as true when the wait ended before the limit.
enum ConditionVariableStatus { ConditionVariableStatus_Timeout, ConditionVariableStatus_NoTimeout };

void InitializeConditionVariable(ConditionVariableType* condition);
void FinalizeConditionVariable(ConditionVariableType* condition);
// Call with the mutex held. The wait releases it and takes it again before returning, so the state
// it guards may have changed: test that state in a loop around the call.
void WaitConditionVariable(ConditionVariableType* condition, MutexType* mutex);
ConditionVariableStatus TimedWaitConditionVariable(ConditionVariableType* condition,
                                                   MutexType* mutex, TimeSpan limit);
// Wakes one waiter, where Broadcast wakes them all. Use Broadcast when the waiters wait for
// different things, or the wrong one may wake.
void SignalConditionVariable(ConditionVariableType* condition);
void BroadcastConditionVariable(ConditionVariableType* condition);

struct ReaderWriterLockType {
    uint64_t opaque[6];
};

void InitializeReaderWriterLock(ReaderWriterLockType* lock);
void FinalizeReaderWriterLock(ReaderWriterLockType* lock);
// Release with the call of the same kind: read with read, write with write.
void AcquireReadLock(ReaderWriterLockType* lock);
void ReleaseReadLock(ReaderWriterLockType* lock);
void AcquireWriteLock(ReaderWriterLockType* lock);
void ReleaseWriteLock(ReaderWriterLockType* lock);

// Events, semaphores and message queues.

enum EventClearMode { EventClearMode_ManualClear, EventClearMode_AutoClear };

struct EventType {
    uint64_t opaque[5];
};

// With manual clearing the event stays signalled, letting every waiter through until ClearEvent.
// With automatic clearing one signal lets one waiter through.
void InitializeEvent(EventType* event, bool signalled, EventClearMode mode);
void FinalizeEvent(EventType* event);
void SignalEvent(EventType* event);
void ClearEvent(EventType* event);
void WaitEvent(EventType* event);
// Never blocks. On an event that clears automatically, a true result uses up the signal.
bool TryWaitEvent(EventType* event);
bool TimedWaitEvent(EventType* event, TimeSpan limit);

// Smaller than an EventType, 16 bytes against 40, but with no timed or trying wait, and no
// MultiWait holder can be made for it.
struct LightEventType {
    uint64_t opaque[2];
};

void InitializeLightEvent(LightEventType* event, bool signalled, EventClearMode mode);
void FinalizeLightEvent(LightEventType* event);
void SignalLightEvent(LightEventType* event);
void ClearLightEvent(LightEventType* event);
void WaitLightEvent(LightEventType* event);

// Made and signalled by a service.
struct SystemEventType {
    uint64_t opaque[6];
};

void DestroySystemEvent(SystemEventType* event);
void WaitSystemEvent(SystemEventType* event);
bool TryWaitSystemEvent(SystemEventType* event);
bool TimedWaitSystemEvent(SystemEventType* event, TimeSpan limit);

// Adds no constructor, so the event has to be filled in by a call that takes one, such as
// nn::audio's OpenDefaultAudioOut, before anything waits on it.
class SystemEvent {
public:
    void Wait() { WaitSystemEvent(&event_); }
    bool TryWait() { return TryWaitSystemEvent(&event_); }
    bool TimedWait(TimeSpan limit) { return TimedWaitSystemEvent(&event_, limit); }

private:
    SystemEventType event_;
};

struct SemaphoreType {
    uint64_t opaque[5];
};

// `count` is how many acquisitions succeed at once before one blocks. Releases must not take the
// count above `maximum`.
void InitializeSemaphore(SemaphoreType* semaphore, int count, int maximum);
void FinalizeSemaphore(SemaphoreType* semaphore);
void AcquireSemaphore(SemaphoreType* semaphore);
void ReleaseSemaphore(SemaphoreType* semaphore);
void ReleaseSemaphore(SemaphoreType* semaphore, int count);

struct MessageQueueType {
    uint64_t opaque[9];
};

// `capacity` counts messages, not bytes: 16 of them need a buffer of 128 bytes. The buffer stays
// the caller's and must outlive the queue.
void InitializeMessageQueue(MessageQueueType* queue, uintptr_t* buffer, size_t capacity);
void FinalizeMessageQueue(MessageQueueType* queue);
void SendMessageQueue(MessageQueueType* queue, uintptr_t message);
bool TrySendMessageQueue(MessageQueueType* queue, uintptr_t message);
// Puts the message at the front, so it is received before those already waiting.
void JamMessageQueue(MessageQueueType* queue, uintptr_t message);
bool TryJamMessageQueue(MessageQueueType* queue, uintptr_t message);
void ReceiveMessageQueue(uintptr_t* message, MessageQueueType* queue);
bool TryReceiveMessageQueue(uintptr_t* message, MessageQueueType* queue);
bool TimedReceiveMessageQueue(uintptr_t* message, MessageQueueType* queue, TimeSpan limit);

// Waiting for the first of several events and threads.

struct MultiWaitType {
    uint64_t opaque[8];
};

struct MultiWaitHolderType {
    uint64_t opaque[6];
};

void InitializeMultiWait(MultiWaitType* multi_wait);
void FinalizeMultiWait(MultiWaitType* multi_wait);
// The order is: initialise the holder, link it, wait, unlink it, finalise it. The event or thread
// it stands for must live as long as the holder.
void InitializeMultiWaitHolder(MultiWaitHolderType* holder, EventType* event);
void InitializeMultiWaitHolder(MultiWaitHolderType* holder, SystemEventType* event);
void InitializeMultiWaitHolder(MultiWaitHolderType* holder, ThreadType* thread);
void FinalizeMultiWaitHolder(MultiWaitHolderType* holder);
void LinkMultiWaitHolder(MultiWaitType* multi_wait, MultiWaitHolderType* holder);
void UnlinkMultiWaitHolder(MultiWaitHolderType* holder);
// Lets the caller tell which source woke it, by storing an index or pointer here and reading it
// from the holder that WaitAny returns.
void SetMultiWaitHolderUserData(MultiWaitHolderType* holder, uintptr_t data);
uintptr_t GetMultiWaitHolderUserData(const MultiWaitHolderType* holder);
MultiWaitHolderType* WaitAny(MultiWaitType* multi_wait);
MultiWaitHolderType* TryWaitAny(MultiWaitType* multi_wait);

// Fibers. Their function returns the fiber to go on with; null always means the thread's own code.

struct FiberType {
    uint64_t opaque[36];
};

// The fiber runs on the caller's stack memory, which must last until the fiber is finalised.
void InitializeFiber(FiberType* fiber, FiberType* (*function)(void*), void* argument, void* stack,
                     size_t stack_size, int flags);
void FinalizeFiber(FiberType* fiber);
void SwitchToFiber(FiberType* fiber);
FiberType* GetCurrentFiber();

// Thread-local slots.

struct TlsSlot {
    uint32_t number;
};

// One slot number serves the whole program, while each thread has its own value in it. The
// destructor is given a thread's value when that thread ends.
Result AllocateTlsSlot(TlsSlot* slot, void (*destructor)(uintptr_t));
void FreeTlsSlot(TlsSlot slot);
uintptr_t GetTlsValue(TlsSlot slot);
void SetTlsValue(TlsSlot slot, uintptr_t value);

// Time and chance.

struct Tick {
    // Counts units of 1 / GetSystemTickFrequency() seconds, not nanoseconds. Use ConvertToTimeSpan
    // rather than multiplying by 1,000,000,000 first, which overflows 64 bits beyond about 9.2
    // billion ticks.
    int64_t value;
};

Tick GetSystemTick();
int64_t GetSystemTickFrequency();
TimeSpan ConvertToTimeSpan(Tick tick);

void GenerateRandomBytes(void* buffer, size_t size);

// The heap.

constexpr size_t MemoryHeapUnitSize = 2 << 20;

// Filled in by QueryMemoryInfo, so the order and widths of the fields must stay as they are.
struct MemoryInfo {
    uint64_t available;
    size_t used;
    size_t heap_size;
    size_t allocated_from_heap;
    size_t program_size;
    size_t thread_stacks;
    int64_t thread_count;
};

// The size must be a multiple of MemoryHeapUnitSize, 2 MiB: a need of 5 MiB is rounded up to 6.
// Set it before AllocateMemoryBlock, which takes its blocks from this heap.
Result SetMemoryHeapSize(size_t size);
Result AllocateMemoryBlock(uintptr_t* address, size_t size);
void QueryMemoryInfo(MemoryInfo* info);

}  // namespace nn::os
