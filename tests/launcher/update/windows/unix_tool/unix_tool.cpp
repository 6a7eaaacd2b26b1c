// Runs a program of the machine that wine runs on, as a Windows program would run it: with the
// arguments it was given, its paths turned into the machine's own, its output on our standard
// output and its exit status as ours. Wine starts such a program, but cannot wait for it, so its
// status comes back in a file that the shell writes once it has ended.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/command_line.h"
#include "base/windows/system_error.h"

namespace {

using ks::windows::utf8;
using ks::windows::wide;

// Wine's own conversion of a Windows path to the path it stands for.
std::string unix_path(const std::wstring& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* converted = convert != nullptr ? convert(path.c_str()) : nullptr;
    if (converted == nullptr)
        return utf8(path);
    std::string result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

bool is_windows_path(std::wstring_view argument) {
    return argument.size() > 2 && argument[1] == L':' &&
           (argument[2] == L'\\' || argument[2] == L'/');
}

std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void copy_to_output(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return;
    char buffer[1 << 14];
    for (std::size_t size; (size = fread(buffer, 1, sizeof buffer, file)) > 0;)
        fwrite(buffer, 1, size, stdout);
    fclose(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::string script = UNIX_PROGRAM;
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        script +=
            ' ' + shell_quoted(is_windows_path(argument) ? unix_path(argument) : utf8(argument));
    }
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring base =
        std::wstring(temporary) + L"unix_tool_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring output = base + L".out", status = base + L".status";
    const std::string status_path = unix_path(status);
    script += " </dev/null >" + shell_quoted(unix_path(output)) + " 2>&1; echo $? >" +
              shell_quoted(status_path + ".part") + "; mv " + shell_quoted(status_path + ".part") +
              ' ' + shell_quoted(status_path);

    std::wstring command = wide(ks::windows_command_line({"/bin/sh", "-c", script}));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
        return 126;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    while (GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES)
        Sleep(5);
    int code = 1;
    if (FILE* file = _wfopen(status.c_str(), L"rb")) {
        if (fscanf(file, "%d", &code) != 1)
            code = 1;
        fclose(file);
    }
    copy_to_output(output);
    fflush(stdout);
    DeleteFileW(status.c_str());
    DeleteFileW(output.c_str());
    return code;
}
