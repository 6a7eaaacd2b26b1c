/*
 * Decides which language the game is told to use. language_wish finds the wanted tag,
 * supported_language maps it to one the game may have, and choose_language packs that into a code,
 * once in a run. A separate path turns the platform's language numbers into codes and compares
 * them, from a longer table with tags that are never chosen here, such as zh-CN.
 */
#include "services/app/language.h"

#include <algorithm>

#include "base/env.h"
#include "base/text.h"
#include "core/trace.h"
#include "platform/user.h"
#include "services/app/codes.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

// By the value of nn::settings::Language.
constexpr std::string_view system_languages[] = {
    "ja", "en-US", "fr",    "de",    "it",    "es",     "zh-CN",   "ko",      "nl",
    "pt", "ru",    "zh-TW", "en-GB", "fr-CA", "es-419", "zh-Hans", "zh-Hant", "pt-BR",
};

constexpr std::string_view supported_languages[] = {
    "ja", "en-US",  "en-GB",   "fr",      "fr-CA", "de", "it",
    "es", "es-419", "zh-Hans", "zh-Hant", "ko",    "nl", "ru",
};

// A language that the game has in two forms.
struct Variants {
    std::string_view language;
    std::string_view subtags;  // any of these chooses the first form
    std::string_view with_subtag, otherwise;
};

// Languages and subtags must be in lower case: supported_language lowers the tag and then compares
// exactly.
constexpr Variants variants[] = {
    {"zh", "tw hk mo hant", "zh-Hant", "zh-Hans"},
    {"es", "es", "es", "es-419"},
    {"en", "gb au nz ie za", "en-GB", "en-US"},
    {"fr", "ca", "fr-CA", "fr"},
};

std::optional<std::string_view> find_supported(std::string_view tag) {
    // Returns the table's own spelling, which also outlives the tag that was passed in.
    for (const std::string_view language : supported_languages) {
        if (equal_ignoring_case(language, tag))
            return language;
    }
    return std::nullopt;
}

LanguageCode choose_language() {
    const LanguageWish wish = language_wish(hooks().language_setting());
    const std::string_view language = supported_language(wish.text);
    core::buffered_printf("nn::oe::GetDesiredLanguage: %s \"%s\" -> \"%s\"\n", wish.source,
                          wish.text, language);
    return LanguageCode::of(language);
}

LanguageCode desired_language() {
    // Chosen on the first call and kept, so a setting that changes later has no effect on a
    // running game.
    static const LanguageCode code = choose_language();
    return code;
}

LanguageCode make_code(std::uint32_t language) {
    // The table has 18 entries, so a number from 18 up gives an empty code.
    return LanguageCode::of(language < std::size(system_languages) ? system_languages[language]
                                                                   : "");
}

bool code_is_language(const LanguageCode& code, const std::uint32_t& language) {
    // The range is checked first because make_code turns an unknown number into an empty code,
    // which would equal an empty code from the game.
    return language < std::size(system_languages) && code == make_code(language);
}

constexpr host_handler_entry handlers[] = {
    {"nn::oe::GetDesiredLanguage", handler<desired_language>},
    {"nn::settings::operator==(nn::settings::LanguageCode const&, nn::settings::Language const&)",
     handler<code_is_language>},
};

constexpr host_handler_entry code_handlers[] = {
    {"nn::settings::LanguageCode::Make", handler<make_code>},
};

}  // namespace

LanguageWish language_wish(const std::string& setting) {
    const std::optional<std::string> variable = env::non_empty("KS_LANGUAGE");
    if (variable && !equal_ignoring_case(*variable, "auto"))
        return {"KS_LANGUAGE", *variable};
    // A KS_LANGUAGE of "auto" is not the same as an unset one: it skips the setting as well and
    // goes straight to the system.
    if (!variable && !setting.empty())
        return {"graphics.ini", setting};
    return {"system", platform::user_language()};
}

std::string_view supported_language(std::string_view tag) {
    const std::string plain = replace_all(to_lower(tag), "_", "-");
    // The whole tag is tried first, so "es_419" is found as es-419 before its parts are looked at.
    if (const auto language = find_supported(plain))
        return *language;
    // The parts are views into `plain`, which has to live as long as they are used.
    const std::vector<std::string_view> parts = split(plain, '-');
    const auto forms = std::ranges::find(variants, parts.front(), &Variants::language);
    // A language without two forms is tried without its subtags: "de-AT" gives de, while "pt-BR"
    // finds no pt in the list and ends as en-US.
    if (forms == std::end(variants))
        return find_supported(parts.front()).value_or("en-US");
    const auto subtags = std::span(parts).subspan(1);
    // One matching subtag anywhere in the tag is enough. "zh_TW" has tw and gives zh-Hant, "es-MX"
    // has no listed subtag and gives es-419, and a bare "zh" gives zh-Hans.
    const bool chosen =
        std::ranges::find_first_of(subtags, split_words(forms->subtags)) != subtags.end();
    return chosen ? forms->with_subtag : forms->otherwise;
}

core::HandlerTable language_handlers() { return handlers; }
core::HandlerTable language_code_handlers() { return code_handlers; }

}  // namespace ks::app
