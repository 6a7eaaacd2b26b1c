// The environment of the process, which its children inherit, in UTF-8. The C run time's copy,
// which getenv reads, follows each change; it cannot hold an empty value.
#include <windows.h>

#include <cstdlib>

#include "base/env.h"
#include "base/windows/system_error.h"

namespace ks::env {

std::optional<std::string> text(const char* name) {
    const std::wstring wide_name = windows::wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD size =
            ::GetEnvironmentVariableW(wide_name.c_str(), value.data(), DWORD(value.size()));
        if (size == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return std::nullopt;
        if (size < value.size())
            return windows::utf8(std::wstring_view(value).substr(0, size));
        value.resize(size);
    }
}

// The C run time is told in UTF-16, from which it makes its narrow copy in its own code page. It
// writes its change through to the process's block, as a removal when the value is empty; the
// process's own change comes after it.
void set(const char* name, const std::string& value, bool overwrite) {
    if (!overwrite && text(name))
        return;
    const std::wstring wide_name = windows::wide(name);
    const std::wstring wide_value = windows::wide(value);
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
    ::SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
}

void unset(const char* name) {
    const std::wstring wide_name = windows::wide(name);
    ::_wputenv_s(wide_name.c_str(), L"");
    ::SetEnvironmentVariableW(wide_name.c_str(), nullptr);
}

}  // namespace ks::env
