// Runs a program of the machine that wine runs on, as a Windows program would run it: with the
// arguments it was given, its paths turned into the machine's own, its output on our standard
// output and its exit status as ours. Wine starts such a program, but cannot wait for it, so its
// status comes back in a file that the shell writes once it has ended.
//
// Built for one of the LLVM tools (UNIX_LLVM_TOOL), it also turns the paths inside the response
// files that it is handed ("@file"), and a tool's answer that is one path of the machine
// ("-print-file-name=...") comes back as the path that wine shows for it, as a Windows build of the
// tool would answer.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/windows/system_error.h"

namespace {

using ks::windows::utf8;
using ks::windows::wide;

#ifdef UNIX_LLVM_TOOL
constexpr bool llvm_tool = true;
#else
constexpr bool llvm_tool = false;
#endif

template <class Function>
Function wine_function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// Wine's own conversion of a Windows path to the path it stands for.
std::string unix_path(const std::wstring& path) {
    using Convert = char*(CDECL*)(const wchar_t*);
    static const auto convert = wine_function<Convert>("wine_get_unix_file_name");
    char* converted = convert != nullptr ? convert(path.c_str()) : nullptr;
    if (converted == nullptr)
        return utf8(path);
    std::string result = converted;
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

// And back: the Windows path under which wine shows a path of the machine.
std::string windows_path(const std::string& path) {
    using Convert = wchar_t*(CDECL*)(const char*);
    static const auto convert = wine_function<Convert>("wine_get_dos_file_name");
    wchar_t* converted = convert != nullptr ? convert(path.c_str()) : nullptr;
    if (converted == nullptr)
        return path;
    std::string result = utf8(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

bool is_windows_path(std::string_view argument) {
    return argument.size() > 2 && argument[1] == ':' && (argument[2] == '\\' || argument[2] == '/');
}

// A path, or an option whose value is one, such as --pdb=C:\out\a.pdb.
std::string unix_word(const std::string& word) {
    if (is_windows_path(word))
        return unix_path(wide(word));
    const std::size_t equals = word.find('=');
    if (word.starts_with('-') && equals != std::string::npos &&
        is_windows_path(std::string_view(word).substr(equals + 1)))
        return word.substr(0, equals + 1) + unix_path(wide(word.substr(equals + 1)));
    return word;
}

std::string shell_quoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string read_file(const std::wstring& path) {
    std::string text;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr)
        return text;
    char buffer[1 << 14];
    for (std::size_t size; (size = fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, size);
    fclose(file);
    return text;
}

bool write_file(const std::wstring& path, std::string_view text) {
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (file == nullptr)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    return fclose(file) == 0 && written;
}

// The words of a response file as the Linux tools split it: blanks between words, quotes around
// words, a backslash before a character that stands for itself.
std::vector<std::string> response_file_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (in_word)
                words.push_back(std::exchange(word, {}));
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words.push_back(word);
    return words;
}

// A copy of the response file with the machine's paths in it, beside our other files.
std::string unix_response_file(const std::wstring& file, const std::wstring& copy) {
    std::string text;
    for (const std::string& word : response_file_words(read_file(file))) {
        text += '"';
        for (const char c : unix_word(word))
            text += c == '"' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
        text += "\"\n";
    }
    return write_file(copy, text) ? '@' + unix_path(copy) : '@' + unix_path(file);
}

// One line that is an absolute path of the machine, as the tools answer where a file is.
std::string answer_as_windows_path(std::string output) {
    const std::size_t end = output.find_last_not_of(" \t\r\n");
    if (output.empty() || output[0] != '/' || end == std::string::npos || output.find('\n') < end)
        return output;
    return windows_path(output.substr(0, end + 1)) + '\n';
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t temporary[MAX_PATH];
    GetTempPathW(MAX_PATH, temporary);
    const std::wstring base =
        std::wstring(temporary) + L"unix_tool_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring output = base + L".out", status = base + L".status";
    std::vector<std::wstring> response_files;

    std::string script = UNIX_PROGRAM;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = utf8(argv[index]);
        std::string word = unix_word(argument);
        if (llvm_tool && argument.starts_with('@') && is_windows_path(argument.substr(1))) {
            response_files.push_back(base + L"_" + std::to_wstring(response_files.size()) +
                                     L".rsp");
            word = unix_response_file(wide(argument.substr(1)), response_files.back());
        }
        script += ' ' + shell_quoted(word);
    }
    const std::string status_path = unix_path(status);
    script += " </dev/null >" + shell_quoted(unix_path(output)) + " 2>&1; echo $? >" +
              shell_quoted(status_path + ".part") + "; mv " + shell_quoted(status_path + ".part") +
              ' ' + shell_quoted(status_path);

    // A program of this number that was ended before it could clean up leaves its files behind:
    // a status already there would be taken as this run's.
    DeleteFileW(status.c_str());
    DeleteFileW(output.c_str());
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
    std::string text = read_file(output);
    if (llvm_tool && code == 0)
        text = answer_as_windows_path(std::move(text));
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
    DeleteFileW(status.c_str());
    DeleteFileW(output.c_str());
    for (const std::wstring& file : response_files)
        DeleteFileW(file.c_str());
    return code;
}
