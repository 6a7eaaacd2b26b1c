// The faults come through the system's debugging interface: the child is this test program run
// again under it, with a breakpoint on the entry of each of ntdll's file calls, where all of
// Windows's file functions end. At the chosen call the child is ended, or the call returns an
// error to its caller without having run. A child that no fault ends makes the attempts of several
// folders in turn, each between two marks, and says what each answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <ranges>
#include <stdexcept>
#include <vector>

#include "base/env.h"
#include "base/process.h"
#include "base/text.h"
#include "platform/windows/win32.h"
#include "tests/runtime/services/fs/windows/debugged.h"
#include "tests/support/support.h"

namespace ks::fs::crash {
namespace {

constexpr const char* victim_variable = "KS_TEST_SAVE_VICTIM";
constexpr const char* folders_variable = "KS_TEST_SAVE_DATA";  // separated by '|'
constexpr const char* mark_text = "kestrel: count the file calls";
constexpr std::string_view answer_text = "kestrel: the victim answers ";

// Which calls count: some only with a handle of a kind in their first argument, or among the
// handles of a list (its length first, the list second).
enum class Counts { always, for_a_file, for_a_mutex, for_a_mutex_listed };

struct FileCall {
    const char* name;
    Counts counts = Counts::always;
};

constexpr FileCall file_calls[] = {
    {"NtCreateFile"},
    {"NtOpenFile"},
    {"NtReadFile"},
    {"NtWriteFile"},
    {"NtFlushBuffersFile"},
    {"NtClose", Counts::for_a_file},
    {"NtSetInformationFile"},  // renames, deletions, sizes
    {"NtQueryInformationFile"},
    {"NtQueryVolumeInformationFile"},
    {"NtQueryDirectoryFile"},
    {"NtQueryDirectoryFileEx"},
    {"NtQueryAttributesFile"},
    {"NtQueryFullAttributesFile"},
    {"NtDeleteFile"},
    {"NtCreateMutant"},
    {"NtOpenMutant"},
    {"NtWaitForSingleObject", Counts::for_a_mutex},
    {"NtWaitForMultipleObjects", Counts::for_a_mutex_listed},  // where wine's kernel32 waits
};

// What the caller of a failed call is told: the disk has failed.
constexpr DWORD64 status_io_device_error = 0xC0000185;
constexpr UINT killed_code = 137;
constexpr DWORD64 trap_flag = 0x100;
constexpr std::uint8_t breakpoint_instruction = 0xCC;
constexpr std::array<std::uint8_t, 3> move_first_argument = {0x4C, 0x8B, 0xD1};
constexpr DWORD longest_wait_ms = 60'000;

using QueryObject = LONG NTAPI(HANDLE, int, void*, ULONG, ULONG*);
constexpr int object_type_information = 2;

struct UnicodeText {
    USHORT length;  // in bytes
    USHORT capacity;
    wchar_t* text;
};

// The child runs here, before any test, when it is a victim.
class VictimRun : public testing::Environment {
public:
    void SetUp() override {
        const std::optional<std::int64_t> victim = env::integer(victim_variable);
        if (!victim)
            return;
        for (const std::string_view folder : split(*env::text(folders_variable), '|')) {
            // What it throws ends it as a crash, which the debugger reports.
            const int code = [&]() noexcept {
                return run_victim(static_cast<Victim>(*victim), path_of(folder));
            }();
            OutputDebugStringA(fmt::format("{}{}", answer_text, code).c_str());
        }
        std::fflush(nullptr);
        std::_Exit(0);
    }
};

[[maybe_unused]] testing::Environment* const victim_run =
    testing::AddGlobalTestEnvironment(new VictimRun);

[[noreturn]] void give_up(const std::string& what) {
    throw std::runtime_error(fmt::format("{}: Windows error {}", what, GetLastError()));
}

class Debugger {
public:
    Debugger(Fault fault, int first_at, std::function<void(HANDLE)> on_lock_wait = {})
        : fault_(fault), first_at_(first_at), on_lock_wait_(std::move(on_lock_wait)) {
        const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        query_object_ = reinterpret_cast<QueryObject*>(
            reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryObject")));
        for (const FileCall& call : file_calls) {
            if (const FARPROC entry = GetProcAddress(ntdll, call.name))
                breakpoints_[reinterpret_cast<std::uintptr_t>(entry)] = {&call, 0};
        }
    }

    std::vector<Attempt> run(Victim victim, const std::vector<Path>& folders) {
        start(victim, folders);
        for (;;) {
            DEBUG_EVENT event{};
            if (!WaitForDebugEvent(&event, longest_wait_ms)) {
                TerminateProcess(process_.get(), killed_code);
                give_up("the victim hangs");
            }
            DWORD reply = DBG_CONTINUE;
            switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                CloseHandle(event.u.CreateProcessInfo.hFile);
                threads_[event.dwThreadId] = event.u.CreateProcessInfo.hThread;
                break;
            case CREATE_THREAD_DEBUG_EVENT:
                threads_[event.dwThreadId] = event.u.CreateThread.hThread;
                break;
            case EXIT_THREAD_DEBUG_EVENT: threads_.erase(event.dwThreadId); break;
            case LOAD_DLL_DEBUG_EVENT: CloseHandle(event.u.LoadDll.hFile); break;
            case OUTPUT_DEBUG_STRING_EVENT: on_text(event); break;
            case EXCEPTION_DEBUG_EVENT: reply = on_exception(event); break;
            case EXIT_PROCESS_DEBUG_EVENT:
                ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
                if (crashed_)
                    throw std::runtime_error("the victim has crashed");
                return ended();
            }
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, reply);
        }
    }

private:
    struct Breakpoint {
        const FileCall* call;
        std::uint8_t original;
    };

    std::vector<Attempt> ended() {
        if (killed_ && !attempts_.empty())
            attempts_.back().code = -1;
        const auto process = std::make_shared<const windows::Handle>(std::move(process_));
        for (Attempt& attempt : attempts_)
            attempt.ended = process;
        return std::move(attempts_);
    }

    void start(Victim victim, const std::vector<Path>& folders) {
        const test::ScopedEnv victim_set(victim_variable, std::to_string(static_cast<int>(victim)));
        std::string listed;
        for (const Path& folder : folders)
            listed += (listed.empty() ? "" : "|") + text_of(folder);
        const test::ScopedEnv folders_set(folders_variable, listed);
        // Without this, Windows gives a program started under a debugger its slow checking heap.
        const test::ScopedEnv plain_heap("_NO_DEBUG_HEAP", "1");
        // One test for the program to run, so that it gets as far as the victim.
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::wstring line =
            windows::wide(fmt::format(R"("{}" --gtest_filter={}.{})", text_of(own_program_path()),
                                      test->test_suite_name(), test->name()));
        SECURITY_ATTRIBUTES inherited{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                      .lpSecurityDescriptor = nullptr,
                                      .bInheritHandle = TRUE};
        const windows::Handle nowhere(CreateFileW(L"NUL", GENERIC_WRITE,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                                  OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nowhere.get();
        startup.hStdOutput = nowhere.get();
        startup.hStdError = nowhere.get();
        PROCESS_INFORMATION child{};
        if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS,
                            nullptr, nullptr, &startup, &child))
            give_up("the victim cannot start");
        process_ = windows::Handle(child.hProcess);
        CloseHandle(child.hThread);
    }

    // The victim's marks turn the breakpoints on and off.
    void on_text(const DEBUG_EVENT& event) {
        const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
        std::string text(info.nDebugStringLength, '\0');
        SIZE_T read = 0;
        if (info.fUnicode || !ReadProcessMemory(process_.get(), info.lpDebugStringData, text.data(),
                                                text.size(), &read))
            return;
        const std::string_view said = text.c_str();
        if (said.starts_with(answer_text) && !attempts_.empty())
            attempts_.back().code =
                parse_integer<int>(said.substr(answer_text.size())).value_or(-1);
        if (said != mark_text)
            return;
        counting_ = !counting_;
        counted_thread_ = event.dwThreadId;
        if (counting_) {
            at_ = first_at_ + static_cast<int>(attempts_.size());
            calls_ = 0;
            attempts_.emplace_back();
        }
        for (auto& [address, breakpoint] : breakpoints_) {
            if (counting_) {
                breakpoint.original = exchange_byte(address, breakpoint_instruction);
                // ntdll lies at the same address in every process; the victim's code confirms it.
                if (breakpoint.original != *reinterpret_cast<const std::uint8_t*>(address))
                    throw std::runtime_error("the victim's ntdll lies elsewhere");
            } else if (!std::ranges::count(stepping_ | std::views::values, address)) {
                exchange_byte(address, breakpoint.original);
            }
        }
    }

    DWORD on_exception(const DEBUG_EVENT& event) {
        const EXCEPTION_DEBUG_INFO& info = event.u.Exception;
        const DWORD code = info.ExceptionRecord.ExceptionCode;
        const auto address =
            reinterpret_cast<std::uintptr_t>(info.ExceptionRecord.ExceptionAddress);
        if (code == EXCEPTION_BREAKPOINT && breakpoints_.contains(address)) {
            on_breakpoint(event.dwThreadId, address);
            return DBG_CONTINUE;
        }
        if (code == EXCEPTION_SINGLE_STEP && stepping_.contains(event.dwThreadId)) {
            // Past the call's first instruction: its breakpoint goes back.
            if (counting_)
                exchange_byte(stepping_[event.dwThreadId], breakpoint_instruction);
            stepping_.erase(event.dwThreadId);
            return DBG_CONTINUE;
        }
        if (code == EXCEPTION_BREAKPOINT)
            return DBG_CONTINUE;  // the system's own, as the victim starts
        if (!info.dwFirstChance) {
            crashed_ = killed_ = true;
            TerminateProcess(process_.get(), killed_code);
        }
        return DBG_EXCEPTION_NOT_HANDLED;
    }

    void on_breakpoint(DWORD thread_id, std::uintptr_t address) {
        const HANDLE thread = threads_.at(thread_id);
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        if (!GetThreadContext(thread, &context))
            give_up("the victim's registers cannot be read");
        context.Rip = address;  // the system may report it past the breakpoint
        const FileCall& call = *breakpoints_.at(address).call;
        const bool failing =
            counting_ && thread_id == counted_thread_ && counts(call, context) &&
            (calls_++ == at_ || (attempts_.back().met_fault && fault_ == Fault::fail_from_then_on));
        attempts_.back().met_fault |= failing;
        if (failing && fault_ == Fault::kill) {
            killed_ = true;
            TerminateProcess(process_.get(), killed_code);
            return;
        }
        if (failing) {
            // A close that fails has closed all the same.
            if (call.name == std::string_view("NtClose")) {
                HANDLE ours = nullptr;
                if (!DuplicateHandle(process_.get(), reinterpret_cast<HANDLE>(context.Rcx),
                                     GetCurrentProcess(), &ours, 0, FALSE,
                                     DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS))
                    give_up("the victim's handle cannot be closed");
                CloseHandle(ours);
            }
            // Returns at once: the call's first instruction has not yet touched the stack.
            DWORD64 return_address = 0;
            read(context.Rsp, &return_address, sizeof return_address);
            context.Rax = status_io_device_error;
            context.Rip = return_address;
            context.Rsp += sizeof return_address;
        } else if (starts_by_moving_its_first_argument(address)) {
            // Done here, without taking the breakpoint out and stepping over it, which costs the
            // victim several times as much.
            context.R10 = context.Rcx;
            context.Rip = address + sizeof move_first_argument;
        } else {
            exchange_byte(address, breakpoints_.at(address).original);
            context.EFlags |= trap_flag;
            stepping_[thread_id] = address;
        }
        if (!SetThreadContext(thread, &context))
            give_up("the victim's registers cannot be written");
    }

    // The system calls of wine's ntdll begin so: "mov r10, rcx".
    static bool starts_by_moving_its_first_argument(std::uintptr_t address) {
        return std::memcmp(reinterpret_cast<const void*>(address), move_first_argument.data(),
                           sizeof move_first_argument) == 0;
    }

    bool counts(const FileCall& call, const CONTEXT& context) {
        if (call.counts == Counts::always)
            return true;
        std::vector<DWORD64> handles = {context.Rcx};
        if (call.counts == Counts::for_a_mutex_listed) {
            constexpr DWORD64 most_waited = MAXIMUM_WAIT_OBJECTS;
            handles.resize(std::min(context.Rcx, most_waited));
            read(context.Rdx, handles.data(), handles.size() * sizeof(DWORD64));
        }
        const std::wstring_view wanted = call.counts == Counts::for_a_file ? L"File" : L"Mutant";
        for (const DWORD64 handle : handles) {
            const windows::Handle object = our_handle_of(handle);
            if (type_of(object.get()) != wanted)
                continue;
            if (wanted == L"Mutant" && on_lock_wait_)
                std::exchange(on_lock_wait_, {})(object.get());
            return true;
        }
        return false;
    }

    windows::Handle our_handle_of(DWORD64 victims_handle) const {
        HANDLE ours = nullptr;
        DuplicateHandle(process_.get(), reinterpret_cast<HANDLE>(victims_handle),
                        GetCurrentProcess(), &ours, 0, FALSE, DUPLICATE_SAME_ACCESS);
        return windows::Handle(ours);
    }

    // The kind of object that a handle stands for.
    std::wstring type_of(HANDLE handle) const {
        alignas(8) std::array<std::byte, 1024> answer{};
        if (!handle || !query_object_ ||
            query_object_(handle, object_type_information, answer.data(),
                          static_cast<ULONG>(answer.size()), nullptr) < 0)
            return {};
        const auto* name = reinterpret_cast<const UnicodeText*>(answer.data());
        return std::wstring(name->text, name->length / sizeof(wchar_t));
    }

    void read(DWORD64 address, void* into, std::size_t size) const {
        SIZE_T done = 0;
        if (!ReadProcessMemory(process_.get(), reinterpret_cast<void*>(address), into, size,
                               &done) ||
            done != size)
            give_up("the victim's memory cannot be read");
    }

    // Puts `byte` into the victim's code and returns the one that was there.
    std::uint8_t exchange_byte(std::uintptr_t address, std::uint8_t byte) const {
        std::uint8_t old = 0;
        auto* const place = reinterpret_cast<void*>(address);
        read(address, &old, 1);
        if (byte != breakpoint_instruction && old != breakpoint_instruction)
            throw std::runtime_error("a breakpoint has gone");
        DWORD protection = 0;
        SIZE_T done = 0;
        if (!VirtualProtectEx(process_.get(), place, 1, PAGE_EXECUTE_READWRITE, &protection) ||
            !WriteProcessMemory(process_.get(), place, &byte, 1, &done) || done != 1)
            give_up("the victim's code cannot be changed");
        VirtualProtectEx(process_.get(), place, 1, protection, &protection);
        FlushInstructionCache(process_.get(), place, 1);
        return old;
    }

    const Fault fault_;
    const int first_at_;
    int at_ = 0;  // of the attempt that runs
    std::function<void(HANDLE)> on_lock_wait_;
    QueryObject* query_object_ = nullptr;
    std::map<std::uintptr_t, Breakpoint> breakpoints_;
    windows::Handle process_;
    std::map<DWORD, HANDLE> threads_;           // the system's, which it closes itself
    std::map<DWORD, std::uintptr_t> stepping_;  // by thread: the breakpoint that it steps over
    bool counting_ = false, killed_ = false, crashed_ = false;
    DWORD counted_thread_ = 0;
    int calls_ = 0;
    std::vector<Attempt> attempts_;
};

}  // namespace

void mark() { OutputDebugStringA(mark_text); }

std::vector<Attempt> attempt(Fault fault, int first_at, Victim victim,
                             const std::vector<Path>& folders) {
    return Debugger(fault, first_at).run(victim, folders);
}

Attempt attempt_watching_the_lock(Victim victim, const Path& folder,
                                  const std::function<void(HANDLE)>& on_wait) {
    constexpr int no_call = -1;
    return Debugger(Fault::fail_once, no_call, on_wait).run(victim, {folder}).at(0);
}

}  // namespace ks::fs::crash
