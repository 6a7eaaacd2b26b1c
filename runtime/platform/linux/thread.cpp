/*
 * Starts, joins and detaches pthreads, and reads or changes the name, priority, processors and
 * processor time of threads given by their kernel id. Thread::start hands a Launch to run_thread,
 * which prepares the new thread from the inside, publishes its id through one promise, runs the
 * body and reports the end through another. Those promises let id() wait for the start and
 * join_for wait with a limit. Names and the thread list come from /proc/self/task.
 */
#include "platform/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <future>

#include "base/files.h"
#include "base/text.h"
#include "platform/clock.h"
#include "platform/virtual_memory.h"

namespace ks::platform {
namespace {

// A mask has one bit for a processor, so processors numbered 64 and up cannot be named in it.
constexpr unsigned mask_processors = 64;

// Wide enough that a large frame cannot step over it.
constexpr std::size_t stack_guard_size = 64 << 10;

// Fault handlers format reports and walk stacks on it.
constexpr std::size_t fault_stack_size = 1 << 20;

// The kernel keeps the alternate signal stack per thread. A handler needs one when the thread's
// own stack has overflowed and has no room for the handler's frame.
class FaultStack {
public:
    FaultStack() {
        stack_t current{};
        // With no new stack given, this call only reports the current one.
        sigaltstack(nullptr, &current);
        if (!(current.ss_flags & SS_DISABLE))
            return;  // a sanitizer has brought its own
        memory_ = Mapping::allocate(fault_stack_size).value_or(Mapping());
        const stack_t stack{.ss_sp = memory_.data(), .ss_size = memory_.size()};
        sigaltstack(&stack, nullptr);
    }

    ~FaultStack() {
        const stack_t none{.ss_flags = SS_DISABLE};
        // The stack is switched off here, before the member's destructor unmaps the memory under
        // it. One that was found already in place is left alone.
        if (memory_.size() != 0)
            sigaltstack(&none, nullptr);
    }

private:
    Mapping memory_;
};

// The first thread's processors stand for the process's: nothing pins that thread.
cpu_set_t process_cpu_set() {
    cpu_set_t set{};
    sched_getaffinity(getpid(), sizeof set, &set);
    return set;
}

// What a new thread takes over from the one that starts it.
struct Launch {
    ThreadOptions options;
    std::move_only_function<void()> body;
    std::promise<ThreadId> started;
    std::promise<void> ended;
};

// Takes over the Launch that start() released, and frees it when the thread function returns.
void* run_thread(void* argument) {
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
    const ThreadId self = current_thread_id();
    ensure_fault_stack();
    if (!launch->options.name.empty())
        set_thread_name(self, launch->options.name);
    set_thread_priority(self, launch->options.priority);
    set_thread_processors(self, launch->options.processors);
    // Published after the settings above, so whoever gets the id finds the name, priority and
    // processors already applied, as far as the system allowed it.
    launch->started.set_value(self);
    launch->body();
    // Ready means that the body has returned; the thread itself still has to free its Launch and
    // exit, which is why join_for goes on to join.
    launch->ended.set_value();
    return nullptr;
}

}  // namespace

struct Thread::Native {
    pthread_t handle{};
    // Shared because id() may be called many times, while a plain future gives its value once.
    std::shared_future<ThreadId> id;
    std::future<void> ended;
};

Result<Thread> Thread::start(ThreadOptions options, std::move_only_function<void()> body) {
    auto launch = std::make_unique<Launch>(std::move(options), std::move(body));
    auto native = std::make_unique<Native>();
    // Both futures must be taken before the thread exists: a short body may finish and free the
    // Launch before pthread_create returns.
    native->id = launch->started.get_future();
    native->ended = launch->ended.get_future();

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setguardsize(&attributes, stack_guard_size);
    // The pthread calls return their error instead of setting errno. A stack size below the
    // system's minimum fails here, and no thread is created.
    int error = pthread_attr_setstacksize(&attributes, launch->options.stack_size);
    if (error == 0)
        error = pthread_create(&native->handle, &attributes, run_thread, launch.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return system_failure(error);

    std::ignore = launch.release();  // the new thread owns it now
    Thread thread;
    thread.native_ = std::move(native);
    return thread;
}

Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

// The thread held before ends up in `other`, whose destructor joins it, so assigning over a
// running thread waits for its end.
Thread& Thread::operator=(Thread other) noexcept {
    std::swap(native_, other.native_);
    return *this;
}

Thread::~Thread() { join(); }

// Waits until the new thread has published its id; without a thread the answer is 0.
ThreadId Thread::id() const { return native_ ? native_->id.get() : 0; }

void Thread::join() {
    // Moving the handle out first makes a second join, or the destructor after a join or detach,
    // do nothing.
    if (const auto native = std::move(native_))
        pthread_join(native->handle, nullptr);
}

void Thread::detach() {
    if (const auto native = std::move(native_))
        pthread_detach(native->handle);
}

// After a timeout the thread stays joinable and the call can be repeated. Without a thread the
// answer is true at once.
bool Thread::join_for(std::chrono::nanoseconds limit) {
    if (native_ && native_->ended.wait_until(deadline_after(limit)) != std::future_status::ready)
        return false;
    join();
    return true;
}

// On Linux the first thread's id equals the process id.
ThreadId first_thread_id() { return static_cast<ThreadId>(getpid()); }

ThreadId current_thread_id() {
    thread_local ThreadId id = 0;
    if (id == 0) [[unlikely]]
        id = gettid();
    return id;
}

void ensure_fault_stack() { thread_local const FaultStack stack; }

bool yield_to_ready_thread() {
    sched_yield();
    // sched_yield does not tell whether another thread got to run.
    return false;
}

// The kernel keeps the first 15 bytes of a longer name.
void set_thread_name(ThreadId thread, std::string_view name) {
    std::ignore = write_text(fmt::format("/proc/self/task/{}/comm", thread), name);
}

std::string thread_name(ThreadId thread) {
    Result<std::string> name = read_text(fmt::format("/proc/self/task/{}/comm", thread));
    if (!name)
        return {};
    while (!name->empty() && name->back() == '\n')
        name->pop_back();
    return *std::move(name);
}

// Without a raised RLIMIT_NICE a thread can only ever be made nicer.
void set_thread_priority(ThreadId thread, Priority priority) {
    constexpr int niceness[] = {5, 2, 0, -2, -5, -10};  // in the order of Priority
    // The levels are offsets from the process's own niceness: in a process at 3, the first level
    // becomes 8. Linux applies the call below to the one thread, despite the name PRIO_PROCESS.
    const int process_niceness = getpriority(PRIO_PROCESS, getpid());
    setpriority(PRIO_PROCESS, thread, process_niceness + niceness[std::to_underlying(priority)]);
}

int system_thread_priority(ThreadId thread) {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
}

int thread_priority_number() {
    constexpr int numbers[] = {-2, -1, 0, 1, 2, 15};  // in the order of Priority
    constexpr int niceness[] = {5, 2, 0, -2, -5, -10};
    const int offset = getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id())) -
                       getpriority(PRIO_PROCESS, getpid());
    // The nearest level at or above the thread's niceness.
    for (std::size_t level = 0; level < std::size(niceness); ++level)
        if (offset >= niceness[level])
            return numbers[level];
    return numbers[std::size(numbers) - 1];
}

// Even the lowest FIFO priority runs ahead of ordinary threads. The system may refuse it to a
// process without the privilege, and the result is then false.
bool set_thread_real_time(ThreadId thread) {
    const sched_param lowest{.sched_priority = sched_get_priority_min(SCHED_FIFO)};
    return sched_setscheduler(static_cast<pid_t>(thread), SCHED_FIFO, &lowest) == 0;
}

void set_thread_processors(ThreadId thread, ProcessorMask processors) {
    // A mask of 0 means the processors of the process, and the loop then adds nothing. A mask of
    // 0b101 selects processors 0 and 2.
    cpu_set_t set = processors == 0 ? process_cpu_set() : cpu_set_t{};
    for (unsigned processor = 0; processor < mask_processors; ++processor) {
        if (bits(processors, processor, 1))
            CPU_SET(processor, &set);
    }
    sched_setaffinity(static_cast<pid_t>(thread), sizeof set, &set);
}

// The scheduler gives no such boost.
bool set_thread_priority_steady(ThreadId) { return true; }

ProcessorMask process_processors() {
    const cpu_set_t set = process_cpu_set();
    ProcessorMask processors = 0;
    for (unsigned processor = 0; processor < mask_processors; ++processor) {
        if (CPU_ISSET(processor, &set))
            processors |= ProcessorMask{1} << processor;
    }
    return processors;
}

// A failure, reported as -1, counts as processor 0.
unsigned current_processor() { return std::max(sched_getcpu(), 0); }

std::vector<ThreadId> process_threads() {
    std::vector<ThreadId> threads;
    std::error_code error;
    // If the folder cannot be opened, the iterator starts at its end and the list is empty.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        if (const auto id = parse_integer<ThreadId>(entry.path().filename().native()))
            threads.push_back(*id);
    }
    return threads;
}

std::optional<std::chrono::nanoseconds> thread_processor_time(ThreadId thread) {
    // The kernel's clock ids: the inverted id, then the bits for "one thread" and "scheduler time".
    constexpr unsigned thread_scheduler_clock = 0b110;
    timespec time{};
    // For thread 5 the id is ~5 << 3 | 6, which is -42. The call fails if there is no such thread.
    if (clock_gettime(static_cast<clockid_t>(~thread << 3 | thread_scheduler_clock), &time) != 0)
        return std::nullopt;
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

}  // namespace ks::platform
