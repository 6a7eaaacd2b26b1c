// The platform's codes for errors and languages, as the game passes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace ks::app {

struct ErrorCode {
    std::uint32_t category, number;
};

struct LanguageCode {
    char text[8];

    static LanguageCode of(std::string_view tag) {
        LanguageCode code{};
        tag.copy(code.text, sizeof code.text - 1);
        return code;
    }

    bool operator==(const LanguageCode& other) const {
        return std::strncmp(text, other.text, sizeof text) == 0;
    }
};

}  // namespace ks::app
