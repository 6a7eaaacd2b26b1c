// Languages, by number and as text.
#pragma once

namespace nn::settings {

// The first five of eighteen.
enum Language : int {
    Language_Japanese,
    Language_AmericanEnglish,
    Language_French,
    Language_German,
    Language_Italian,
};

struct LanguageCode {
    char string[8];

    static LanguageCode Make(Language language);
};

bool operator==(const LanguageCode& code, const Language& language);

}  // namespace nn::settings
