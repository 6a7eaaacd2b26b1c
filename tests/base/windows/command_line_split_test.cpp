// Windows's own split of a command line gives back every argument that was written into it.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <gmock/gmock.h>

#include "base/command_line.h"
#include "base/windows/system_error.h"

namespace ks {
namespace {

std::vector<std::string> split_by_windows(const std::string& line) {
    int count = 0;
    wchar_t** words = ::CommandLineToArgvW(windows::wide(line).c_str(), &count);
    std::vector<std::string> split;
    for (int word = 0; word < count; ++word)
        split.push_back(windows::utf8(words[word]));
    ::LocalFree(words);
    return split;
}

TEST(WindowsCommandLine, SplitsBackIntoItsArguments) {
    const std::vector<std::string> arguments = {
        R"(C:\Program Files\LLVM\bin\clang.exe)",
        "",
        R"(C:\Kestrel folder\)",
        R"(a\\"b)",
        R"(say "hi" \\)",
        "tab\tand\nline feed",
        R"(\\server\share\x.c)",
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
        R"(-DNAME="value with spaces")",
    };
    EXPECT_EQ(split_by_windows(windows_command_line(arguments)), arguments);
}

}  // namespace
}  // namespace ks
