#include "base/utf8.h"

#include <algorithm>
#include <cstdint>

namespace ks {
namespace {

// The well-formed sequences of two to four bytes. The range of the second byte rules out overlong
// forms, surrogates and values past U+10FFFF.
struct SequenceForm {
    std::uint8_t first_lead, last_lead;
    std::uint8_t second_low, second_high;
    unsigned continuations;
};
constexpr SequenceForm sequence_forms[] = {
    {0xC2, 0xDF, 0x80, 0xBF, 1}, {0xE0, 0xE0, 0xA0, 0xBF, 2}, {0xE1, 0xEC, 0x80, 0xBF, 2},
    {0xED, 0xED, 0x80, 0x9F, 2}, {0xEE, 0xEF, 0x80, 0xBF, 2}, {0xF0, 0xF0, 0x90, 0xBF, 3},
    {0xF1, 0xF3, 0x80, 0xBF, 3}, {0xF4, 0xF4, 0x80, 0x8F, 3},
};

}  // namespace

char32_t take_code_point(std::string_view& text) {
    const auto lead = static_cast<std::uint8_t>(text.front());
    text.remove_prefix(1);
    if (lead < 0x80)
        return lead;

    const auto form = std::ranges::find_if(sequence_forms, [lead](const SequenceForm& row) {
        return lead >= row.first_lead && lead <= row.last_lead;
    });
    if (form == std::end(sequence_forms))
        return replacement_character;

    char32_t value = lead & (0x3F >> form->continuations);
    for (unsigned i = 0; i < form->continuations; ++i) {
        const std::uint8_t low = i == 0 ? form->second_low : 0x80;
        const std::uint8_t high = i == 0 ? form->second_high : 0xBF;
        const std::uint8_t next = text.empty() ? 0 : text.front();
        if (next < low || next > high)
            return replacement_character;
        value = value << 6 | (next & 0x3F);
        text.remove_prefix(1);
    }
    return value;
}

void append_utf8(std::string& out, char32_t code_point) {
    constexpr std::uint8_t lead_marks[] = {0x00, 0xC0, 0xE0, 0xF0};
    int continuations = (code_point >= 0x80) + (code_point >= 0x800) + (code_point >= 0x10000);
    out += static_cast<char>(lead_marks[continuations] | code_point >> (6 * continuations));
    while (continuations-- > 0)
        out += static_cast<char>(0x80 | (code_point >> (6 * continuations) & 0x3F));
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty())
        append_utf8(text, take_code_point(bytes));
    return text;
}

bool is_valid_utf8(std::string_view bytes) { return to_valid_utf8(bytes) == bytes; }

std::string_view without_byte_order_mark(std::string_view text) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    return text.starts_with(mark) ? text.substr(mark.size()) : text;
}

}  // namespace ks
