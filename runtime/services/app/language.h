// The language that the game is asked to speak.
#pragma once

#include <string>
#include <string_view>

namespace ks::app {

struct LanguageWish {
    std::string_view source;
    std::string text;
};

// From KS_LANGUAGE, or else the setting of graphics.ini, or else the system.
LanguageWish language_wish(const std::string& setting);

// The game's nearest language to a tag such as "es-MX" or "zh_TW".
std::string_view supported_language(std::string_view tag);

}  // namespace ks::app
