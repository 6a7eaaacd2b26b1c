/*
 * Starts and joins threads, and names, ranks, places, lists and times them through the Win32 API.
 * A started thread is held by its handle and id in Native; its body travels in a Launch, which
 * run_thread takes over on the new thread. Joining waits on the handle and then gives it up, so a
 * Thread is either empty or holds a thread not yet joined or detached. The functions that take a
 * ThreadId open a handle of their own, so they also reach threads not started here; if that fails,
 * they do nothing or return zero, false or an empty value.
 */
#include "platform/thread.h"

#include <algorithm>

#include "platform/windows/watchpoint_registers.h"
#include "platform/windows/win32.h"

#include <tlhelp32.h>

namespace ks::platform {
namespace {

constexpr int priorities[] = {
    THREAD_PRIORITY_LOWEST,       THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,      THREAD_PRIORITY_TIME_CRITICAL,
};  // in the order of Priority
// The values of the constants in priorities, at the same indexes: thread_priority_number finds a
// level in one array and reads the other, so both must change together.
constexpr int priority_numbers[] = {-2, -1, 0, 1, 2, 15};

windows::Handle open_thread(ThreadId thread, DWORD access) {
    return windows::Handle(OpenThread(access, FALSE, thread));
}

// Windows 10 has them since 1607.
using SetDescription = HRESULT WINAPI(HANDLE thread, const wchar_t* name);
using GetDescription = HRESULT WINAPI(HANDLE thread, wchar_t** name);
// Null where the system lacks the function, so callers test it first.
const auto set_description =
    windows::system_function<SetDescription>(L"kernel32.dll", "SetThreadDescription");
const auto get_description =
    windows::system_function<GetDescription>(L"kernel32.dll", "GetThreadDescription");

// Carries the body through the one pointer that CreateThread passes on. It lives on the heap
// because start may return before the thread has read it.
struct Launch {
    std::move_only_function<void()> body;
};

DWORD WINAPI run_thread(void* argument) {
    // Frees the body, and whatever it captured, on this thread once it has run.
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(argument));
    ensure_fault_stack();
    launch->body();
    return 0;
}

}  // namespace

struct Thread::Native {
    windows::Handle handle;
    ThreadId id = 0;
};

// The thread is made suspended, so that its name, priority and processors are in force before
// its body begins.
Result<Thread> Thread::start(ThreadOptions options, std::move_only_function<void()> body) {
    // Both allocations come before CreateThread, since an exception after it would leave a
    // suspended thread behind.
    auto launch = std::make_unique<Launch>(std::move(body));
    auto native = std::make_unique<Native>();
    DWORD id = 0;
    native->handle =
        windows::Handle(CreateThread(nullptr, options.stack_size, run_thread, launch.get(),
                                     CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &id));
    // Launch is released only past this point; on failure it is still owned here and freed.
    if (!native->handle)
        return windows::windows_failure();
    std::ignore = launch.release();  // the new thread owns it now
    native->id = id;
    if (!options.name.empty())
        set_thread_name(id, options.name);
    SetThreadPriority(native->handle.get(), priorities[std::to_underlying(options.priority)]);
    // Windows refuses a mask with processors outside the process's own, hence the intersection:
    // 0b1100 in a process allowed 0b0110 gives 0b0100. Zero leaves the thread's processors as they
    // are.
    if (options.processors != 0)
        SetThreadAffinityMask(native->handle.get(), options.processors & process_processors());
    // TRUE turns the system's temporary priority boosts off.
    if (options.steady_priority)
        SetThreadPriorityBoost(native->handle.get(), TRUE);
    give_watchpoints(native->handle.get());
    // The body may run from here on, so any setting that it relies on must come earlier.
    ResumeThread(native->handle.get());

    Thread thread;
    thread.native_ = std::move(native);
    return thread;
}

// An empty Thread has the id 0, and joining it returns at once.
Thread::Thread() = default;
Thread::Thread(Thread&&) noexcept = default;

// The thread held before ends up in the parameter, whose destructor joins it: assigning over a
// running thread waits for it to end.
Thread& Thread::operator=(Thread other) noexcept {
    std::swap(native_, other.native_);
    return *this;
}

Thread::~Thread() { join(); }

ThreadId Thread::id() const { return native_ ? native_->id : 0; }

// Moving native_ out leaves the Thread empty, so a second join does nothing, and the handle goes
// when this returns. A thread that joins itself waits for ever.
void Thread::join() {
    if (const auto native = std::move(native_))
        WaitForSingleObject(native->handle.get(), INFINITE);
}

// Gives up the handle but does not stop the thread; the destructor then has nothing to wait for.
void Thread::detach() { native_.reset(); }

bool Thread::join_for(std::chrono::nanoseconds limit) {
    if (native_) {
        // Longer than a DWORD of milliseconds holds is for ever.
        constexpr std::chrono::milliseconds longest(INFINITE - 1);
        // Rounds up, so that 1,500,000 ns waits 2 ms and a short limit does not become 0. A
        // negative limit only checks whether the thread has ended.
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(
            std::max(limit, std::chrono::nanoseconds::zero()));
        const DWORD wait =
            milliseconds > longest ? INFINITE : static_cast<DWORD>(milliseconds.count());
        // After a timeout the handle is kept, so the caller can try again or join.
        if (WaitForSingleObject(native_->handle.get(), wait) != WAIT_OBJECT_0)
            return false;
    }
    join();
    return true;
}

namespace {

// Static objects are made on the first thread, before main.
const ThreadId first_thread = GetCurrentThreadId();

}  // namespace

ThreadId first_thread_id() { return first_thread; }

ThreadId current_thread_id() {
    // 0 marks an id not asked for yet, as no running thread has it.
    thread_local ThreadId id = 0;
    if (id == 0) [[unlikely]]
        id = GetCurrentThreadId();
    return id;
}

bool yield_to_ready_thread() { return SwitchToThread() != FALSE; }

void set_thread_name(ThreadId thread, std::string_view name) {
    const windows::Handle handle = open_thread(thread, THREAD_SET_LIMITED_INFORMATION);
    if (handle && set_description)
        set_description(handle.get(), windows::wide(name).c_str());
}

std::string thread_name(ThreadId thread) {
    const windows::Handle handle = open_thread(thread, THREAD_QUERY_LIMITED_INFORMATION);
    DWORD status = 0;
    wchar_t* name = nullptr;
    // The description is asked for last, so no early return leaves a string to free. An ended
    // thread has no name here, even while its handle can still be opened.
    if (!handle || !get_description || !GetExitCodeThread(handle.get(), &status) ||
        status != STILL_ACTIVE || FAILED(get_description(handle.get(), &name)))
        return {};
    std::string text = windows::utf8(name);
    // The system allocated the string, and the caller must free it once it is copied.
    LocalFree(name);
    return text;
}

void set_thread_priority(ThreadId thread, Priority priority) {
    if (const windows::Handle handle = open_thread(thread, THREAD_SET_INFORMATION))
        SetThreadPriority(handle.get(), priorities[std::to_underlying(priority)]);
}

// 0 is also THREAD_PRIORITY_NORMAL, so a caller cannot tell a failure from normal priority.
int system_thread_priority(ThreadId thread) {
    const windows::Handle handle = open_thread(thread, THREAD_QUERY_LIMITED_INFORMATION);
    const int priority = handle ? GetThreadPriority(handle.get()) : 0;
    return priority == THREAD_PRIORITY_ERROR_RETURN ? 0 : priority;
}

int thread_priority_number() {
    // An idle thread, at -15, gives -2.
    const int priority = GetThreadPriority(GetCurrentThread());
    // The nearest level at or above the thread's priority.
    for (std::size_t level = 0; level < std::size(priorities); ++level)
        if (priority <= priorities[level])
            return priority_numbers[level];
    return priority_numbers[std::size(priority_numbers) - 1];
}

// In a process of normal priority class, a time-critical thread stands above every thread of
// dynamic priority.
bool set_thread_real_time(ThreadId thread) {
    const windows::Handle handle = open_thread(thread, THREAD_SET_INFORMATION);
    return handle && SetThreadPriority(handle.get(), THREAD_PRIORITY_TIME_CRITICAL) != 0;
}

void set_thread_processors(ThreadId thread, ProcessorMask processors) {
    const ProcessorMask allowed = process_processors();
    // 0 asks for all processors of the process. If none of those asked for is allowed, the mask is
    // 0, which Windows refuses, and the thread stays where it was.
    const ProcessorMask mask = processors == 0 ? allowed : processors & allowed;
    if (const windows::Handle handle =
            open_thread(thread, THREAD_SET_INFORMATION | THREAD_QUERY_INFORMATION))
        SetThreadAffinityMask(handle.get(), mask);
}

bool set_thread_priority_steady(ThreadId thread) {
    const windows::Handle handle = open_thread(thread, THREAD_SET_INFORMATION);
    return handle && SetThreadPriorityBoost(handle.get(), TRUE);
}

ProcessorMask process_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    return process;
}

unsigned current_processor() { return GetCurrentProcessorNumber(); }

std::vector<ThreadId> process_threads() {
    std::vector<ThreadId> threads;
    const windows::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return threads;
    // A thread snapshot covers the whole system whatever process it is asked for, so the owner is
    // compared below.
    const DWORD process = GetCurrentProcessId();
    // Thread32First fails unless dwSize is set.
    THREADENTRY32 entry{.dwSize = sizeof entry};
    for (bool more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID == process)
            threads.push_back(entry.th32ThreadID);
    }
    return threads;
}

std::optional<std::chrono::nanoseconds> thread_processor_time(ThreadId thread) {
    const windows::Handle handle = open_thread(thread, THREAD_QUERY_LIMITED_INFORMATION);
    FILETIME created, ended, kernel, user;
    if (!handle || !GetThreadTimes(handle.get(), &created, &ended, &kernel, &user))
        return std::nullopt;
    // A FILETIME is a 64-bit count of 100 ns units in two halves; 156,250 units of kernel and user
    // time together make 15,625,000 ns.
    const auto units = [](FILETIME time) {
        return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    return std::chrono::nanoseconds((units(kernel) + units(user)) * 100);
}

}  // namespace ks::platform
