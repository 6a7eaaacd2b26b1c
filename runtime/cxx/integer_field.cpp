/*
 * Formats an integer as a C++ output stream would, from the flags, width and fill of the stream.
 * The digits with their sign or base prefix are made first, then the padding is inserted at the
 * place that the adjustment flags select.
 */
#include <algorithm>

#include "core/printf.h"
#include "cxx/streams.h"

namespace ks::cxx {
namespace {

using core::string_printf;

std::string digits_of(std::uint32_t flags, std::uint64_t value, bool is_signed) {
    const bool with_base = flags & IosBase::showbase;
    if (flags & IosBase::hex && flags & IosBase::uppercase)
        return string_printf("%s%llX", with_base ? "0X" : "", value);
    if (flags & IosBase::hex)
        return string_printf("%s%llx", with_base ? "0x" : "", value);
    // Zero gets no octal prefix, as its only digit is already the leading 0.
    if (flags & IosBase::oct)
        return string_printf("%s%llo", with_base && value != 0 ? "0" : "", value);
    if (!is_signed)
        return string_printf("%llu", value);
    // Only signed decimal output interprets the sign; in hex, -1 prints as sixteen f's.
    const auto number = static_cast<std::int64_t>(value);
    return string_printf("%s%lld", flags & IosBase::showpos && number >= 0 ? "+" : "", number);
}

// Returns where to insert the padding. With `internal`, "-42" at width 6 and fill '0' gives
// position 1 and so "-00042".
std::size_t padding_position(std::uint32_t flags, std::string_view text) {
    if (flags & IosBase::left)
        return text.size();
    if (!(flags & IosBase::internal))
        return 0;
    for (const std::string_view prefix : {"+", "-", "0x", "0X"}) {
        if (text.starts_with(prefix))
            return prefix.size();
    }
    return 0;
}

}  // namespace

IntegerField::IntegerField(const BasicIos& format, std::uint64_t value, bool is_signed) {
    std::string text = digits_of(format.flags, value, is_signed);
    // A width below the text's length, even a negative one, gives no padding. The clamp needs
    // `max_width` to be at least the longest text: 23 characters, for a full octal number with its
    // prefix.
    const std::int64_t padding =
        std::clamp<std::int64_t>(format.width, std::ssize(text), max_width) - std::ssize(text);
    const char fill = format.fill >= 1 && format.fill <= 255 ? static_cast<char>(format.fill) : ' ';
    text.insert(padding_position(format.flags, text), padding, fill);
    // No terminating zero is written; the length alone marks the end.
    length_ = text.copy(characters_, sizeof characters_);
}

}  // namespace ks::cxx
