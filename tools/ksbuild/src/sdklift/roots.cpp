#include "sdklift/roots.h"

#include "base/text.h"
#include "base/utf8.h"
#include "sdklift/nvn_procs.h"

namespace ks::sdklift {
namespace {

Result<Address> parse_offset(std::string_view text) {
    if (const auto number = parse_integer<std::uint64_t>(text, 16))
        return static_cast<Address>(*number);
    const std::string_view digits = text.substr(text.starts_with('+'));
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != digits.npos)
        return fail("invalid digit found in string");
    return fail("number too large to fit in target type");
}

class Line {
public:
    explicit Line(std::string_view text)
        : text_(trim(text.substr(0, text.find('#')))), words_(split_words(text_)) {}

    bool empty() const { return words_.empty(); }
    std::string_view text() const { return text_; }

    Result<std::string_view> word(std::size_t index) const {
        if (index >= words_.size())
            return fail("sdklift_roots.txt: {} needs more words", text_);
        return words_[index];
    }

private:
    std::string_view text_;
    std::vector<std::string_view> words_;
};

class Parser {
public:
    Parser(const SdkImage& sdk, const util::LineSink& say) : sdk_(sdk), say_(say) {}

    Result<> parse(const Line& line) {
        const std::string_view first = KS_TRY(line.word(0));
        if (first == "vmethod")
            return parse_vmethod(line);
        if (first == "nvn")
            return parse_nvn(line);
        if (first == "addr")
            return add_root(line, guest_address(KS_TRY(parse_offset(KS_TRY(line.word(1))))));
        if (NameSet* names = set_named(first)) {
            names->emplace(KS_TRY(line.word(1)));
            return {};
        }
        if (const std::optional<Address> address = sdk_.symbol(first))
            return add_root(line, *address);
        say_(fmt::format("sdklift: {} is not a symbol of sdk.elf", first));
        return {};
    }

    RootList finish() { return std::move(list_); }

private:
    NameSet* set_named(std::string_view keyword) {
        return keyword == "cut"    ? &list_.cut
               : keyword == "lift" ? &list_.lift
               : keyword == "trap" ? &list_.trap
                                   : nullptr;
    }

    Result<> add_root(const Line& line, Address address) {
        if (!sdk_.code().in_text(address))
            return fail("sdklift_roots.txt: {} is not in the code of sdk.elf", line.text());
        list_.roots.push_back(address);
        return {};
    }

    Result<> parse_vmethod(const Line& line) {
        const std::string_view type_name = KS_TRY(line.word(1));
        const Address vtable = KS_TRY(nvn_procs::find_vtable(sdk_.module(), type_name));
        const std::string_view offset = KS_TRY(line.word(2));
        const Address slot = a64::offset_by(vtable, KS_TRY(parse_offset(offset)));
        const std::optional<Address> function = sdk_.code_slot(guest_address(slot));
        if (!function)
            return fail("sdklift: {} +{} is not a code slot", type_name, offset);
        list_.names[*function] = KS_TRY(line.word(3));
        return add_root(line, *function);
    }

    Result<> parse_nvn(const Line& line) {
        if (procs_.empty())
            procs_ = KS_TRY(nvn_procs::run(sdk_.module()));
        const std::string_view name = KS_TRY(line.word(1));
        const Address function = guest_address(KS_TRY(nvn_procs::find(procs_, name)));
        list_.names[function] = name;
        return add_root(line, function);
    }

    const SdkImage& sdk_;
    const util::LineSink& say_;
    nvn_procs::ProcTable procs_;
    RootList list_;
};

}  // namespace

Result<RootList> parse_roots(std::string_view text, const SdkImage& sdk,
                             const util::LineSink& say) {
    Parser parser(sdk, say);
    for (const std::string_view line_text : split_lines(text)) {
        if (const Line line(line_text); !line.empty())
            KS_TRY(parser.parse(line));
    }
    return parser.finish();
}

Result<RootList> read_roots(const Path& path, const SdkImage& sdk, const util::LineSink& say) {
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error)
        return RootList{};
    const std::string text = KS_TRY(about(path, read_text(path)));
    if (!is_valid_utf8(text))
        return fail("{}: not UTF-8 text", path);
    return parse_roots(text, sdk, say);
}

}  // namespace ks::sdklift
