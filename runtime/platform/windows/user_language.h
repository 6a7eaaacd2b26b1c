// The user's language from the system's two answers, which a test may stand in for.
#pragma once

#include <string>

#include "platform/windows/win32.h"

namespace ks::platform::windows {

struct LanguageQueries {
    decltype(&GetUserPreferredUILanguages) preferred_ui_languages = GetUserPreferredUILanguages;
    decltype(&GetUserDefaultLocaleName) default_locale_name = GetUserDefaultLocaleName;
};

// The first of the preferred interface languages, else the default locale's name, as the system
// names it ("pt-BR"); empty when neither is known.
std::string user_language(const LanguageQueries& queries);

}  // namespace ks::platform::windows
