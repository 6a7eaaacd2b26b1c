// Events, semaphores, message queues and multi-waits.
#include "os/handlers.h"
#include "os/multi_wait.h"
#include "os/objects.h"
#include "os/wait_trace.h"

namespace ks::os {
namespace {

using Message = MessageQueue::Message;

void initialize_event(GuestAddress event, std::uint32_t signalled, ClearMode mode) {
    // Only the lowest bit counts: 0x101 starts the event signalled, 0x100 does not.
    os_object_find<Event>(event).reset(signalled & 1, mode);
}

void signal_event(Ctx& c, GuestAddress event) {
    // Traced before the signal, so that this line is not held up behind those of the threads it
    // wakes.
    trace_wait(c, "event SIGNAL", event);
    os_object_signal(event);
}

void clear_event(GuestAddress event) { os_object_find<Event>(event).clear(); }

void wait_event(Ctx& c, GuestAddress event) {
    // The trace has a line on each side of the wait. While tracing stays on, a ">" without its "<"
    // marks a thread that is still blocked here.
    trace_wait(c, "event wait >", event);
    os_object_find<Event>(event).wait();
    trace_wait(c, "event wait <", event);
}

bool timed_wait_event(Ctx& c, GuestAddress event, TimeSpan limit) {
    trace_wait(c, "event timedwait >", event);
    const bool signalled = os_object_find<Event>(event).wait(deadline_after(limit));
    // Printed after a timeout as well, so the "<" line alone does not tell that the event was
    // signalled.
    trace_wait(c, "event timedwait <", event);
    return signalled;
}

// Not a mere look: success takes the signal of an automatic event, as a blocking wait would.
bool try_wait_event(GuestAddress event) { return os_object_find<Event>(event).wait(at_once); }

void initialize_semaphore(GuestAddress semaphore, int count, int maximum) {
    os_object_find<Semaphore>(semaphore).reset(count, maximum);
}

void acquire_semaphore(Ctx& c, GuestAddress semaphore) {
    // Traced only before the wait, so the line shows who asked for the semaphore, not when it was
    // granted.
    trace_wait(c, "semaphore acquire", semaphore);
    os_object_find<Semaphore>(semaphore).acquire();
}

void release_semaphore(Ctx& c, GuestAddress semaphore) {
    trace_wait(c, "semaphore RELEASE", semaphore);
    os_object_find<Semaphore>(semaphore).release(1);
}

void release_semaphore_by(Ctx& c, GuestAddress semaphore, int count) {
    trace_wait(c, "semaphore RELEASE n", semaphore);
    // A count of zero or less leaves the semaphore as it is, and what goes beyond the maximum is
    // dropped.
    os_object_find<Semaphore>(semaphore).release(count);
}

// The game's buffer stays untouched, because messages are kept in the host object's own ring. A
// capacity of 0 still gives room for one message.
void initialize_queue(GuestAddress queue, Message* /*unused_buffer*/, std::size_t capacity) {
    os_object_find<MessageQueue>(queue).reset(capacity);
}

void send_message(Ctx& c, GuestAddress queue, Message message) {
    // Traced before the send, which blocks while the queue is full, so the line does not mean that
    // the message is in yet.
    trace_wait(c, "queue SEND", queue);
    os_object_find<MessageQueue>(queue).send(message);
}

bool try_send_message(GuestAddress queue, Message message) {
    return os_object_find<MessageQueue>(queue).send(message, at_once);
}

// Waits for room just as send_message does; only the place in the queue differs. After jamming 1
// and then 2, the receiver gets 2 first.
void jam_message(GuestAddress queue, Message message) {
    os_object_find<MessageQueue>(queue).jam(message);
}

bool try_jam_message(GuestAddress queue, Message message) {
    return os_object_find<MessageQueue>(queue).jam(message, at_once);
}

// The common path of the three receive handlers, which differ in their deadline. When the deadline
// passes first, *received keeps its old contents and the result is false.
bool receive_until(Message* received, GuestAddress queue, Deadline deadline) {
    const auto message = os_object_find<MessageQueue>(queue).receive(deadline);
    if (message)
        *received = *message;
    return message.has_value();
}

void receive_message(Ctx& c, Message* received, GuestAddress queue) {
    trace_wait(c, "queue receive >", queue);
    // The result can be ignored: without a deadline the call comes back only with a message.
    receive_until(received, queue, never);
    trace_wait(c, "queue receive <", queue);
}

bool try_receive_message(Message* received, GuestAddress queue) {
    return receive_until(received, queue, at_once);
}

bool timed_receive_message(Message* received, GuestAddress queue, TimeSpan limit) {
    return receive_until(received, queue, deadline_after(limit));
}

void initialize_multi_wait(GuestAddress multi_wait) {
    os_object_find<MultiWait>(multi_wait).reset();
}

void initialize_holder(GuestAddress holder, GuestAddress event_or_thread) {
    // The holder is given its own guest address, which wait_any and try_wait_any later hand back
    // to the game. What it waits for is looked up as an Event in either case, so a thread is
    // waited for through the Event found under the thread's address.
    os_object_find<MultiWaitHolder>(holder).reset(holder, os_object_find<Event>(event_or_thread));
}

void link_holder(GuestAddress multi_wait, GuestAddress holder) {
    os_object_find<MultiWaitHolder>(holder).link(os_object_find<MultiWait>(multi_wait));
}

void unlink_holder(GuestAddress holder) { os_object_find<MultiWaitHolder>(holder).unlink(); }

void set_holder_data(GuestAddress holder, std::uint64_t data) {
    os_object_find<MultiWaitHolder>(holder).set_user_data(data);
}

std::uint64_t get_holder_data(GuestAddress holder) {
    return os_object_find<MultiWaitHolder>(holder).user_data();
}

// Returns the guest address of the holder that is ready, not of the event behind it. The game can
// pass that address on to get_holder_data to tell its holders apart.
GuestAddress wait_any(GuestAddress multi_wait) {
    return os_object_find<MultiWait>(multi_wait).wait_any().address();
}

GuestAddress try_wait_any(GuestAddress multi_wait) {
    const MultiWaitHolder* ready = os_object_find<MultiWait>(multi_wait).try_wait_any();
    // With no holder ready the game gets 0, its null pointer.
    return ready ? ready->address() : 0;
}

// Plain, light and system events share the same functions and the same Event type. The Finalize
// and Destroy entries do nothing, so a host object keeps its state until an Initialize call for
// the same address resets it. The two ReleaseSemaphore overloads are listed with their parameters,
// since the bare name would not tell them apart.
constexpr host_handler_entry handlers[] = {
    {"nn::os::InitializeEvent", handler<initialize_event>},
    {"nn::os::FinalizeEvent", does_nothing},
    {"nn::os::SignalEvent", handler<signal_event>},
    {"nn::os::ClearEvent", handler<clear_event>},
    {"nn::os::WaitEvent", handler<wait_event>},
    {"nn::os::TimedWaitEvent", handler<timed_wait_event>},
    {"nn::os::TryWaitEvent", handler<try_wait_event>},

    {"nn::os::InitializeLightEvent", handler<initialize_event>},
    {"nn::os::FinalizeLightEvent", does_nothing},
    {"nn::os::SignalLightEvent", handler<signal_event>},
    {"nn::os::ClearLightEvent", handler<clear_event>},
    {"nn::os::WaitLightEvent", handler<wait_event>},

    {"nn::os::DestroySystemEvent", does_nothing},
    {"nn::os::WaitSystemEvent", handler<wait_event>},
    {"nn::os::TimedWaitSystemEvent", handler<timed_wait_event>},
    {"nn::os::TryWaitSystemEvent", handler<try_wait_event>},

    {"nn::os::InitializeSemaphore", handler<initialize_semaphore>},
    {"nn::os::FinalizeSemaphore", does_nothing},
    {"nn::os::AcquireSemaphore", handler<acquire_semaphore>},
    {"nn::os::ReleaseSemaphore(nn::os::SemaphoreType*)", handler<release_semaphore>},
    {"nn::os::ReleaseSemaphore(nn::os::SemaphoreType*, int)", handler<release_semaphore_by>},

    {"nn::os::InitializeMessageQueue", handler<initialize_queue>},
    {"nn::os::FinalizeMessageQueue", does_nothing},
    {"nn::os::SendMessageQueue", handler<send_message>},
    {"nn::os::TrySendMessageQueue", handler<try_send_message>},
    {"nn::os::JamMessageQueue", handler<jam_message>},
    {"nn::os::TryJamMessageQueue", handler<try_jam_message>},
    {"nn::os::ReceiveMessageQueue", handler<receive_message>},
    {"nn::os::TryReceiveMessageQueue", handler<try_receive_message>},
    {"nn::os::TimedReceiveMessageQueue", handler<timed_receive_message>},

    {"nn::os::InitializeMultiWait", handler<initialize_multi_wait>},
    {"nn::os::FinalizeMultiWait", does_nothing},
    {"nn::os::InitializeMultiWaitHolder", handler<initialize_holder>},
    {"nn::os::FinalizeMultiWaitHolder", does_nothing},
    {"nn::os::LinkMultiWaitHolder", handler<link_holder>},
    {"nn::os::UnlinkMultiWaitHolder", handler<unlink_holder>},
    {"nn::os::SetMultiWaitHolderUserData", handler<set_holder_data>},
    {"nn::os::GetMultiWaitHolderUserData", handler<get_holder_data>},
    {"nn::os::WaitAny", handler<wait_any>},
    {"nn::os::TryWaitAny", handler<try_wait_any>},
};

}  // namespace

core::HandlerTable wait_handlers() { return handlers; }

}  // namespace ks::os
