// Stands in for tar.exe: prints the variables that the system's own programs expect to find in
// their environment, on one line in UTF-8, and fails, so that the updater shows what it printed.
// Its entry is `wmain`, which the test program beside it, built from the same folder, leaves
// unused.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/windows/system_error.h"

namespace {

std::string value_of(const wchar_t* name) {
    const wchar_t* const value = _wgetenv(name);
    return value ? ks::windows::utf8(value) : "(none)";
}

}  // namespace

int wmain() {
    std::printf("SystemRoot=%s TEMP=%s", value_of(L"SystemRoot").c_str(),
                value_of(L"TEMP").c_str());
    return 2;
}
