#include "platform/user.h"

#include "platform/windows/user_language.h"

namespace ks::platform {

std::string user_name() {
    wchar_t name[256 + 1];
    DWORD size = std::size(name);
    return GetUserNameW(name, &size) && size > 0 ? windows::utf8({name, size - 1}) : "";
}

namespace windows {

std::string user_language(const LanguageQueries& queries) {
    std::wstring name;
    ULONG count = 0, size = 0;
    if (queries.preferred_ui_languages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
        std::wstring names(size, L'\0');
        if (queries.preferred_ui_languages(MUI_LANGUAGE_NAME, &count, names.data(), &size) &&
            count > 0)
            name = names.c_str();
    }
    if (name.empty()) {
        wchar_t locale[LOCALE_NAME_MAX_LENGTH];
        if (queries.default_locale_name(locale, std::size(locale)) > 0)
            name = locale;
    }
    return utf8(name);
}

}  // namespace windows

std::string user_language() { return windows::user_language({}); }

}  // namespace ks::platform
