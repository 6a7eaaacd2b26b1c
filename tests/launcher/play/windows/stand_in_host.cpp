// Stands in for kestrel-game.exe: prints the folder it runs in and its arguments, one a line in
// UTF-8, and ends with status 7.
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/windows/system_error.h"

int wmain(int argc, wchar_t** argv) {
    std::wstring folder(MAX_PATH * 4, L'\0');
    folder.resize(GetCurrentDirectoryW(DWORD(folder.size()), folder.data()));
    std::printf("%s\n", ks::windows::utf8(folder).c_str());
    for (int index = 1; index < argc; ++index)
        std::printf("%s\n", ks::windows::utf8(argv[index]).c_str());
    return 7;
}
