/*
 * Turns the text of a patch file into a PatchFile, one trimmed line at a time. Parser.read sends a
 * line to directive or record, or keeps it as a title, and the title, offset shift and byte order
 * it holds apply only to lines read later, so lines must arrive in file order. parse_pchtxt gives
 * up at the first bad line, while stated_build_id feeds the same parser only the '@' lines and
 * passes over their errors.
 */
#include "mods/text_patch.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"
#include "mods/unescape.h"
#include "util/py.h"

namespace ks::pchtxt {
namespace {

constexpr std::string_view blanks = " \t", hex_digits = "0123456789abcdefABCDEF";
// Bounds the shift both ways, so that its sum with a 32-bit offset stays far inside 64 bits.
constexpr std::int64_t largest_shift = 1ll << 32;

// Removes the first word from `text`, and the blanks after it.
std::string_view take_word(std::string_view& text) {
    // Without a blank the search gives npos, so the whole text is the word and nothing is left.
    const std::string_view word = text.substr(0, text.find_first_of(blanks));
    text = trim(text.substr(word.size()));
    return word;
}

Result<Bytes> take_hex_value(std::string_view& text) {
    // The value ends at a blank or at a comment, whichever is first; a missing one is npos, the
    // largest value, and loses. "0A0B//x" gives "0A0B" and leaves "//x".
    std::string_view digits = text.substr(0, std::min(text.find_first_of(blanks), text.find("//")));
    text = trim(text.substr(digits.size()));
    // Must precede the loop below, which dereferences each parsed pair without a check.
    if (digits.size() % 2 != 0 || digits.find_first_not_of(hex_digits) != digits.npos)
        return fail("not an even number of hex digits: {}", py::repr_str(digits));
    Bytes bytes;
    for (; !digits.empty(); digits.remove_prefix(2))
        bytes.push_back(*parse_integer<std::uint8_t>(digits.substr(0, 2), 16));
    // No digits at all pass the even-length test, so a missing value is caught here.
    if (bytes.empty())
        return fail("an offset without a value");
    return bytes;
}

Result<Bytes> take_string_value(std::string_view& text) {
    std::size_t end = 1;
    // A backslash takes the next character with it, so \" does not close the string. The step of
    // two can pass the end of the text, hence >= below.
    while (end < text.size() && text[end] != '"')
        end += text[end] == '\\' ? 2 : 1;
    if (end >= text.size())
        return fail("a string without its closing quote");
    const std::string_view literal = text.substr(1, end - 1);
    text = trim(text.substr(end + 1));
    return unescape(literal);
}

class Parser {
public:
    // Expects a trimmed line. A title replaces one that no patch has taken yet, so the last before
    // @enabled or @disabled counts.
    Result<> read(std::string_view line, std::uint64_t number) {
        if (line.starts_with("//"))
            title_ = trim(line.substr(2));
        else if (line.starts_with('@'))
            return directive(line.substr(1));
        else if (!line.empty() && !line.starts_with('#'))
            return record(line, number);
        return {};
    }

    bool stopped() const { return stopped_; }
    PatchFile take_file() { return std::move(file_); }

private:
    Result<> directive(std::string_view text) {
        constexpr std::string_view build_id_prefix = "nsobid-";
        // The whole word is lowercased, so the digits of a build ID are kept in lower case too.
        const std::string word = to_lower(take_word(text));
        if (word == "flag")
            return flag(text);
        if (word.starts_with(build_id_prefix))
            return set_build_id(word.substr(build_id_prefix.size()));

        // Taking the title empties it, so a patch without its own does not inherit the one before.
        if (word == "enabled" || word == "disabled")
            file_.patches.push_back(
                {.title = std::exchange(title_, {}), .enabled = word == "enabled"});
        else if (word == "stop")
            stopped_ = true;
        else if (!set_byte_order(word))
            return fail("unknown directive {}", py::repr_str("@" + word));
        return {};
    }

    Result<> flag(std::string_view text) {
        const std::string name = to_lower(take_word(text));
        if (name != "offset_shift") {
            // The result is ignored because unknown flags are no error, but "@flag big-endian"
            // does set the byte order.
            set_byte_order(name);
            return {};
        }
        const std::string_view value = take_word(text);
        const auto shift = py::parse_int(value);
        // The range is checked before the cast below narrows the number. Negative shifts are
        // allowed.
        if (!shift || *shift > largest_shift || *shift < -largest_shift)
            return fail("offset_shift is not a number of bytes: {}", py::repr_str(value));
        shift_ = static_cast<std::int64_t>(*shift);
        return {};
    }

    Result<> set_build_id(const std::string& digits) {
        if (digits.empty() || digits.find_first_not_of(hex_digits) != digits.npos)
            return fail("not a build ID: {}", py::repr_str(digits));
        file_.build_id = digits;
        return {};
    }

    // Returns false and changes nothing for any other word, which is how directive finds unknown
    // ones.
    bool set_byte_order(std::string_view word) {
        if (word != "little-endian" && word != "big-endian")
            return false;
        reverse_bytes_ = word == "big-endian";
        return true;
    }

    Result<> record(std::string_view text, std::uint64_t number) {
        const std::string_view offset_text = take_word(text);
        const auto offset = parse_integer<std::uint32_t>(offset_text, 16);
        if (!offset)
            return fail("not a hexadecimal offset: {}", py::repr_str(offset_text));
        // Guards the back() below, which needs a patch to add the record to.
        if (file_.patches.empty())
            return fail("a record before the first @enabled or @disabled");

        // Decided before the value is taken, since that removes the quote from `text`.
        const bool is_string = text.starts_with('"');
        Bytes bytes = KS_TRY(is_string ? take_string_value(text) : take_hex_value(text));
        if (!text.empty() && !text.starts_with("//"))
            return fail("unexpected text after the value: {}", py::repr_str(text));
        // After @big-endian, 12345678 is stored as 78 56 34 12. Strings keep their order.
        if (reverse_bytes_ && !is_string)
            std::ranges::reverse(bytes);
        // The shift is added now, so a later offset_shift leaves this record as it is.
        file_.patches.back().records.push_back(
            {std::move(bytes), *offset + shift_ - nso_header_size, number});
        return {};
    }

    PatchFile file_;
    std::string title_;
    std::int64_t shift_ = 0;
    bool reverse_bytes_ = false, stopped_ = false;
};

}  // namespace

std::optional<std::string> stated_build_id(std::string_view text) {
    Parser parser;
    for (const std::string_view line : py::splitlines(without_byte_order_mark(text))) {
        // Records are skipped, so the line number is never used and 0 will do. Lines after @stop
        // do not count.
        if (!parser.stopped() && trim(line).starts_with('@'))
            std::ignore = parser.read(trim(line), 0);
    }
    return parser.take_file().build_id;
}

Result<PatchFile> parse_pchtxt(std::string_view name, std::string_view text) {
    // The lines are views into this string, so it must outlive the loop.
    const std::string valid = to_valid_utf8(without_byte_order_mark(text));
    Parser parser;
    std::uint64_t number = 0;
    for (const std::string_view line : py::splitlines(valid)) {
        // Blank lines and comments count too, so the number in an error is the line's place in the
        // file, from 1.
        if (const Result<> read = parser.read(trim(line), ++number); !read)
            return fail("{}:{}: {}", name, number, read.error());
        if (parser.stopped())
            break;
    }
    return parser.take_file();
}

}  // namespace ks::pchtxt
