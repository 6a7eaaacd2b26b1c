#include "platform/user.h"

#include <algorithm>

#include "platform/windows/win32.h"

namespace ks::platform {

std::string user_name() {
    wchar_t name[256 + 1];
    DWORD size = std::size(name);
    return GetUserNameW(name, &size) && size > 0 ? windows::utf8({name, size - 1}) : "";
}

// The first of the user's interface languages, such as "pt-BR", as "pt_BR".
std::string user_language() {
    ULONG count = 0;
    wchar_t names[256];
    ULONG size = std::size(names);
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &size) || count == 0)
        return {};
    std::string language = windows::utf8(names);
    std::ranges::replace(language, '-', '_');
    return language;
}

}  // namespace ks::platform
