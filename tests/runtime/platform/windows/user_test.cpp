#include "platform/windows/user_language.h"

#include <gtest/gtest.h>

#include "platform/user.h"

namespace ks::platform::windows {
namespace {

// What the stand-ins answer: a list of names (each ended by a zero, the list by another), or
// nothing for a failing call.
struct Answers {
    std::optional<std::wstring> preferred;
    std::optional<std::wstring> locale;
};
Answers answers;

BOOL WINAPI preferred(DWORD flags, PULONG count, PZZWSTR names, PULONG size) {
    EXPECT_EQ(flags, MUI_LANGUAGE_NAME);
    if (!answers.preferred)
        return FALSE;
    const std::wstring& list = *answers.preferred;
    *count = std::ranges::count(list, L'\0') - (list.empty() ? 0 : 1);
    if (names && *size < list.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (names)
        std::ranges::copy(list, names);
    *size = static_cast<ULONG>(list.size());
    return TRUE;
}

int WINAPI locale(LPWSTR name, int size) {
    if (!answers.locale || static_cast<int>(answers.locale->size()) >= size)
        return 0;
    std::ranges::copy(*answers.locale, name);
    name[answers.locale->size()] = L'\0';
    return static_cast<int>(answers.locale->size() + 1);
}

TEST(UserLanguage, IsTheFirstPreferredElseTheDefaultLocale) {
    using namespace std::string_literals;
    const std::wstring long_list = L"de-AT\0"s + std::wstring(300, L'x') + L"\0\0"s;
    const struct {
        Answers answers;
        std::string language;
    } cases[] = {
        {{L"pt-BR\0en-US\0\0"s, L"fr-CA"}, "pt-BR"},
        {{long_list, L"fr-CA"}, "de-AT"},  // longer than any fixed buffer would be
        {{std::nullopt, L"fr-CA"}, "fr-CA"},
        {{L"\0"s, L"es-MX"}, "es-MX"},  // no language at all
        {{std::nullopt, std::nullopt}, ""},
    };
    for (const auto& [given, language] : cases) {
        answers = given;
        EXPECT_EQ(
            user_language({.preferred_ui_languages = preferred, .default_locale_name = locale}),
            language)
            << language;
    }
}

// As the system names it, with its hyphens.
TEST(UserLanguage, TheSystemNamesOne) {
    const std::string language = platform::user_language();
    EXPECT_GE(language.size(), 2u);
    EXPECT_EQ(language.find('_'), std::string::npos) << language;
}

}  // namespace
}  // namespace ks::platform::windows
