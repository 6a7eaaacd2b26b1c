// Processes through CreateProcessW. Each child runs in a job object of its own, which ends it
// and all that it started when the time limit passes or when this process ends.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <future>
#include <thread>

#include "base/command_line.h"
#include "base/env.h"
#include "base/process.h"
#include "base/text.h"
#include "base/utf8.h"
#include "base/windows/handle.h"
#include "base/windows/system_error.h"

namespace ks {
namespace {

using Clock = std::chrono::steady_clock;

using windows::Handle;

SECURITY_ATTRIBUTES inheritable() {
    return {.nLength = sizeof(SECURITY_ATTRIBUTES), .bInheritHandle = TRUE};
}

Handle open_for_child(const Path& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    return Handle(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::wstring lower(std::wstring text) {
    std::ranges::transform(text, text.begin(), [](wchar_t c) { return ::towlower(c); });
    return text;
}

std::vector<std::wstring> own_environment() {
    std::vector<std::wstring> entries;
    wchar_t* const block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; entry && *entry; entry += std::wcslen(entry) + 1)
        entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(block);
    return entries;
}

// The name of an entry. Entries of the current folders of drives ("=C:=C:\") begin with "=".
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Our environment with the command's changes, as the block CreateProcessW takes; names are
// compared without regard to case, as Windows compares them. Empty when nothing changes.
std::wstring child_environment(const Command& command) {
    if (command.environment.empty())
        return {};
    std::vector<std::wstring> changed;
    for (const auto& [name, value] : command.environment)
        changed.push_back(lower(windows::wide(name)));
    std::wstring block;
    for (const std::wstring& entry : own_environment()) {
        if (std::ranges::find(changed, lower(std::wstring(name_of(entry)))) == changed.end())
            block.append(entry) += L'\0';
    }
    for (const auto& [name, value] : command.environment) {
        if (value)
            block.append(windows::wide(name + '=' + *value)) += L'\0';
    }
    return block += L'\0';
}

struct Child {
    Handle process, job;
};

Result<Child> start(const Command& command, HANDLE output) {
    const Path input_path = command.input.empty() ? Path("NUL") : command.input;
    const Handle input = open_for_child(input_path, GENERIC_READ, OPEN_EXISTING);
    if (!input)
        return about<Child>(input_path, windows::last_error());
    const Handle discarded =
        command.capture_errors ? Handle() : open_for_child("NUL", GENERIC_WRITE, OPEN_EXISTING);

    std::vector<std::string> words = command.arguments;
    words.insert(words.begin(), command.program);
    std::wstring line = windows::wide(windows_command_line(words));
    std::wstring environment = child_environment(command);
    const std::wstring folder = command.folder.empty() ? L"" : command.folder.wstring();

    STARTUPINFOEXW startup{};
    startup.StartupInfo = {.cb = sizeof startup, .dwFlags = STARTF_USESTDHANDLES};
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = command.capture_errors ? output : discarded.get();

    // Other threads may start children at the same time: the child inherits these handles only,
    // and no other child inherits them.
    HANDLE inherited[] = {input.get(), output, discarded.get()};
    const DWORD inherited_count = command.capture_errors ? 2 : 3;
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<std::byte> attribute_space(size);
    const auto attributes = reinterpret_cast<PPROC_THREAD_ATTRIBUTE_LIST>(attribute_space.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     inherited_count * sizeof(HANDLE), nullptr, nullptr))
        return windows::last_error();
    startup.lpAttributeList = attributes;

    PROCESS_INFORMATION started{};
    const BOOL created =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                             EXTENDED_STARTUPINFO_PRESENT,
                         environment.empty() ? nullptr : environment.data(),
                         folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started);
    const Failure why = windows::last_error();
    ::DeleteProcThreadAttributeList(attributes);
    if (!created)
        return why;
    Child child{Handle(started.hProcess), Handle(::CreateJobObjectW(nullptr, nullptr))};
    const Handle thread(started.hThread);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (child.job) {
        ::SetInformationJobObject(child.job.get(), JobObjectExtendedLimitInformation, &limits,
                                  sizeof limits);
        // In the job before its first instruction, so that all it starts belongs to the job too.
        ::AssignProcessToJobObject(child.job.get(), child.process.get());
    }
    ::ResumeThread(thread.get());
    return child;
}

// Reads the pipe until every writer is gone.
std::string drain(HANDLE pipe) {
    std::string text;
    char block[1 << 16];
    DWORD size = 0;
    while (::ReadFile(pipe, block, sizeof block, &size, nullptr) && size > 0)
        text.append(block, size);
    return text;
}

}  // namespace

RunOutput run_captured(const Command& command, TimeLimit limit) {
    const Clock::time_point began = Clock::now();
    const auto deadline = limit ? began + *limit : Clock::time_point::max();

    HANDLE read_end = nullptr, write_end = nullptr;
    SECURITY_ATTRIBUTES attributes = inheritable();
    if (!::CreatePipe(&read_end, &write_end, &attributes, 0))
        return {.text = windows::last_error().error()};
    const Handle reader(read_end);
    Handle writer(write_end);
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    Result<Child> child = start(command, writer.get());
    writer = Handle();
    if (!child)
        return {.text = fmt::format("{}: {}", to_valid_utf8(command.program), child.error())};

    std::packaged_task<std::string()> reading([&] { return drain(reader.get()); });
    std::future<std::string> read = reading.get_future();
    std::jthread reading_thread(std::move(reading));

    const auto left = [&] {
        if (!limit)
            return DWORD(INFINITE);
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return DWORD(std::clamp<long long>(rest.count(), 0, INFINITE - 1));
    };
    const bool finished = ::WaitForSingleObject(child->process.get(), left()) == WAIT_OBJECT_0;
    // What the child started may still hold the pipe open.
    const bool drained =
        finished && (!limit || read.wait_until(deadline) == std::future_status::ready);
    if (!finished || !drained) {
        if (child->job)
            ::TerminateJobObject(child->job.get(), 1);
        else
            ::TerminateProcess(child->process.get(), 1);
    }
    DWORD code = 0;
    const bool exited = finished && ::GetExitCodeProcess(child->process.get(), &code);
    // A child that an exception ended has the exception's status (0xC0000005 and the like) as
    // its code: it did not exit by itself, as a signal's end does not on Linux.
    const bool crashed = (code & 0x80000000u) != 0;
    return {
        .text = to_valid_utf8(read.get()),
        .finished = finished,
        .code = exited && !crashed ? static_cast<int>(code) : -1,
        .secs = std::chrono::duration<double>(Clock::now() - began).count(),
    };
}

std::vector<std::string> environment_names() {
    std::vector<std::string> names;
    for (const std::wstring& entry : own_environment()) {
        if (!entry.starts_with(L'='))
            names.push_back(windows::utf8(name_of(entry)));
    }
    return names;
}

const std::string_view program_suffix = ".exe";
const std::string_view system_name = "windows";

std::optional<std::string> find_in_path(std::string_view name) {
    // As Windows starts programs: a name without an extension only with one of PATHEXT's.
    std::vector<std::string> endings = {""};
    if (path_of(name).extension().empty()) {
        endings.clear();
        for (const std::string_view ending : split(env::text("PATHEXT").value_or(".EXE"), ';'))
            endings.emplace_back(ending);
    }
    const std::string search_path = env::text("PATH").value_or("");
    for (const std::string_view folder : split(search_path, ';')) {
        for (const std::string& ending : endings) {
            const Path candidate = path_of(folder) / path_of(fmt::format("{}{}", name, ending));
            if (!folder.empty() && is_file(candidate))
                return text_of(candidate);
        }
    }
    return std::nullopt;
}

unsigned own_process_id() { return ::GetCurrentProcessId(); }

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** const words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int n = 1; n < count; ++n)
        arguments.push_back(windows::utf8(words[n]));
    ::LocalFree(words);
    return arguments;
}

Path own_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (size == 0)
            return {};
        if (size < path.size())
            return Path(path.substr(0, size));
        path.resize(path.size() * 2);
    }
}

}  // namespace ks
