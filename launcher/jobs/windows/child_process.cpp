// Children through CreateProcessW, started suspended and put into a job object of their own before
// their first instruction, so that everything a child starts belongs to the job too. The job has
// no limits: closing its handle leaves the processes running, and `stop` ends them all. The
// child's environment is the block it is given, sorted as Windows keeps its own.
#include "launcher/jobs/child_process.h"

#include <windows.h>

#include "base/command_line.h"
#include "base/windows/handle.h"
#include "base/windows/system_error.h"

namespace ks::launcher {
namespace {

constexpr DWORD most_read_at_once = 4096;
constexpr UINT stopped_exit_code = 1;

using windows::Handle;

// What the child inherits is made inheritable, with no security descriptor of its own.
SECURITY_ATTRIBUTES inherited() {
    return {.nLength = sizeof(SECURITY_ATTRIBUTES),
            .lpSecurityDescriptor = nullptr,
            .bInheritHandle = TRUE};
}

// "NAME=value" texts in UTF-16, each ended by a zero, and a zero after the last; sorted by name
// without regard to case, as Windows keeps its own.
std::wstring environment_block(const Environment& environment) {
    std::vector<std::wstring> entries;
    for (const auto& [name, value] : environment)
        entries.push_back(windows::wide(name + '=' + value));
    std::ranges::sort(entries, [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries)
        block += entry + L'\0';
    return block + L'\0';
}

}  // namespace

struct ChildProcess::Native {
    Handle process;
    Handle job;   // none when the system could not make one
    Handle pipe;  // the read end; none when the output goes to a log
};

Environment current_environment() {
    Environment environment;
    wchar_t* const block = GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += wcslen(entry) + 1) {
        const std::string text = windows::utf8(entry);
        // Windows keeps the current folders of drives as "=C:=C:\...": no variables.
        const std::size_t equals = text.find('=', 1);
        if (!text.starts_with('=') && equals != std::string::npos)
            environment.emplace(text.substr(0, equals), text.substr(equals + 1));
    }
    FreeEnvironmentStringsW(block);
    return environment;
}

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() { close(); }

bool ChildProcess::start(const std::vector<std::string>& arguments, const Path& folder,
                         const Path& log, const Environment& environment) {
    close();
    if (arguments.empty())
        return false;

    SECURITY_ATTRIBUTES inheritable = inherited();
    Handle output;
    Handle read_end;
    if (log.empty()) {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!CreatePipe(&read, &write, &inheritable, 0))
            return false;
        read_end = Handle(read);
        output = Handle(write);
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);  // only the write end goes over
    } else {
        // Shared for deletion too: the next start renames the log aside, and a process of the
        // system that outlives the child may still hold what it inherited.
        output = Handle(CreateFileW(log.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!output)
            return false;
    }
    const Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));

    std::wstring command_line = windows::wide(windows_command_line(arguments));
    std::wstring block = environment_block(environment);
    STARTUPINFOW startup{.cb = sizeof startup};
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    PROCESS_INFORMATION started{};
    constexpr DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started))
        return false;

    auto native = std::make_unique<Native>(
        Handle(started.hProcess), Handle(CreateJobObjectW(nullptr, nullptr)), std::move(read_end));
    if (native->job)
        AssignProcessToJobObject(native->job.get(), native->process.get());
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    native_ = std::move(native);
    reaped_ = stopped_ = false;
    code_ = -1;
    return true;
}

std::string ChildProcess::read_available() {
    std::string text;
    if (!native_ || !native_->pipe)
        return text;
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(native_->pipe.get(), nullptr, 0, nullptr, &waiting, nullptr) ||
            waiting == 0)
            return text;
        char block[most_read_at_once];
        DWORD read = 0;
        if (!ReadFile(native_->pipe.get(), block, std::min(waiting, most_read_at_once), &read,
                      nullptr) ||
            read == 0)
            return text;
        text.append(block, read);
    }
}

bool ChildProcess::wait(int milliseconds) {
    if (!native_)
        return false;
    if (reaped_)
        return true;
    if (WaitForSingleObject(native_->process.get(),
                            static_cast<DWORD>(std::max(milliseconds, 0))) != WAIT_OBJECT_0)
        return false;
    DWORD status = 0;
    reaped_ = true;
    // A code that the system cannot give counts as a clean end.
    code_ = stopped_                                              ? 1
            : GetExitCodeProcess(native_->process.get(), &status) ? static_cast<int>(status)
                                                                  : 0;
    return true;
}

// The whole job, or the child alone where it runs outside one.
void ChildProcess::stop() {
    if (!native_ || reaped_)
        return;
    stopped_ = true;
    if (!native_->job || !TerminateJobObject(native_->job.get(), stopped_exit_code))
        TerminateProcess(native_->process.get(), stopped_exit_code);
}

// The handles only: the job has no limits, so a child that still runs goes on, and whoever means
// to end it calls `stop` first.
void ChildProcess::close() { native_.reset(); }

}  // namespace ks::launcher
