/*
 * Assembles shader source in two passes. The first cuts the text into statements, gives each the
 * number of the word it will take and collects the labels, so a jump may name a label further
 * down. The second hands the statements in order to one Assembler, which keeps what directives set
 * and collects instruction words, until finish() packs header and code into the Shader. Both
 * passes have to number words alike, with the same places left for control words, or jumps miss
 * their targets.
 */
#include "sample/shader_asm/assembler.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "gfx/shader/decode/program.h"
#include "sample/shader_asm/instruction.h"

namespace ks::shader_asm {
namespace {

using namespace gfx::shader;
using Words = std::span<const std::string_view>;

// Tells the hardware that three instructions depend on nothing.
constexpr Bits scheduling_word = 0x001f8000fc0007e0;

struct Statement {
    unsigned line;
    std::string text;
    std::uint32_t word;  // that it takes, if it is an instruction

    // .WORD starts with a dot but takes up a word of code, so it has to be counted like an
    // instruction.
    bool is_directive() const { return text.starts_with('.') && !text.starts_with(".WORD"); }
};

// Label names are stored in capitals, as the statements are, which is what makes their case
// irrelevant.
struct Listing {
    std::vector<Statement> statements;
    Labels labels;
};

Result<Listing> read_listing(std::string_view source) {
    Listing listing;
    unsigned line = 0;
    std::uint32_t word = entry_word;
    for (const std::string_view whole : split_lines(source)) {
        ++line;
        // The comment is cut off before the split, so a ";" inside it starts no statement. Without
        // a comment, find() gives npos and substr() keeps the whole line.
        for (std::string_view text : split(whole.substr(0, whole.find("//")), ';')) {
            // Strips label after label, so in "a: b: NOP" both names get the same word.
            for (std::size_t colon; (colon = text.find(':')) != text.npos;
                 text.remove_prefix(colon + 1)) {
                const std::string_view name = trim(text.substr(0, colon));
                // emplace() keeps the first entry and reports the second. Names differing only in
                // case count as the same label.
                if (!listing.labels.emplace(to_upper(name), word).second)
                    return fail("line {}: label {} is defined twice", line, name);
            }
            // A label alone on its line belongs to the next instruction, since `word` has not
            // moved.
            if (trim(text).empty())
                continue;
            // Directives take no word. After an instruction, instruction_from() steps over a
            // control word if one is next, matching what add_word() inserts later.
            if (!listing.statements.emplace_back(line, to_upper(trim(text)), word).is_directive())
                word = instruction_from(word + 1);
        }
    }
    return listing;
}

// The position of `name` among the words of `names`.
Result<unsigned> choose(std::string_view name, std::string_view names) {
    // For example, LINEAR in "FLAT PERSPECTIVE LINEAR" gives 2. Callers use the position as a
    // value or an index, so the order of the names matters.
    const std::vector<std::string_view> choices = split_words(names);
    const auto found = std::ranges::find(choices, name);
    if (found == choices.end())
        return fail("expected one of {}", names);
    return found - choices.begin();
}

// The limit itself is refused. parse_word() wraps negative numbers, so -1 arrives as 0xffffffff
// and fails the same test.
Result<std::uint32_t> number_below(std::string_view text, std::uint32_t limit) {
    const auto value = parse_word(text);
    if (!value || *value >= limit)
        return fail("expected a number below {}", limit);
    return *value;
}

// Holds the state of one shader while its statements are added. It refers to the labels without
// owning them, so the listing must outlive it, and finish() uses it up.
class Assembler {
public:
    explicit Assembler(const Labels& labels) : labels_(labels) {}

    // Needs a statement that is not blank, which read_listing() ensures by dropping blank ones;
    // otherwise words[0] would not exist.
    Result<> add(const Statement& statement) {
        const std::vector<std::string_view> words = split_words(statement.text);
        // The stage has to be known before any instruction, because the encoding of an operand
        // such as "sb2" depends on it.
        if (!has_stage_ && words[0] != ".STAGE")
            return fail("a shader starts with .stage");
        if (statement.text.starts_with('.'))
            return directive(words[0], std::span(words).subspan(1));
        add_word(
            KS_TRY(assemble_instruction(statement.text, {shader_.stage, statement.word, labels_})));
        return {};
    }

    // Fills the last group with NOPs so that its control word has three instructions to describe;
    // one instruction in the group gets two NOPs. The word number 0 does no harm, as NOP refers to
    // no label.
    Shader finish() && {
        while (!is_control_word(words_.size()))
            words_.push_back(*assemble_instruction("NOP", {shader_.stage, 0, labels_}));
        // Only a fragment shader without any .output gets the default, all four components of
        // output 0. ".output 0 none" also sets has_outputs_, so its empty mask stays.
        if (shader_.stage == Stage::fragment && !has_outputs_)
            header_.colour_components = 0b1111;
        // Copied this late because .local may stand anywhere after .stage. Compute code gets no
        // header, so there the size is found in the Shader alone.
        header_.local_bytes_low = shader_.local_bytes;
        if (shader_.stage != Stage::compute)
            append_record(shader_.code, header_);
        for (const Bits word : words_)
            append_record(shader_.code, word);
        // A member is not moved on return by itself; without std::move the whole shader would be
        // copied.
        return std::move(shader_);
    }

private:
    static constexpr std::uint32_t size_limit = 1 << 24;

    // Puts a control word in front of each group, which keeps the index in words_ equal to the
    // word number from read_listing().
    void add_word(Bits word) {
        if (is_control_word(words_.size()))
            words_.push_back(scheduling_word);
        words_.push_back(word);
    }

    // Checks the least number of arguments here, so the handlers may index that many without a
    // test. Surplus ones are ignored, except by handlers that walk the list.
    Result<> directive(std::string_view name, Words arguments) {
        struct Directive {
            std::string_view name;
            std::size_t least_arguments;
            Result<> (Assembler::*apply)(Words);
        };
        constexpr Directive directives[] = {
            {".STAGE", 1, &Assembler::stage},       {".INPUT", 2, &Assembler::input},
            {".OUTPUT", 2, &Assembler::output},     {".WRITES", 1, &Assembler::writes},
            {".VERTICES", 1, &Assembler::vertices}, {".TESSELLATION", 1, &Assembler::tessellation},
            {".GROUP", 1, &Assembler::group},       {".SHARED", 1, &Assembler::shared},
            {".LOCAL", 1, &Assembler::local},       {".CONST", 1, &Assembler::constants},
            {".WORD", 1, &Assembler::raw_word},
        };
        const auto found = std::ranges::find(directives, name, &Directive::name);
        if (found == std::end(directives))
            return fail("unknown directive");
        if (arguments.size() < found->least_arguments)
            return fail("an argument is missing");
        return (this->*found->apply)(arguments);
    }

    // The names must stay in the order of Stage's values, since the position becomes the stage and
    // also picks the header type: FRAGMENT is 1 and gets type 5.
    Result<> stage(Words arguments) {
        constexpr unsigned header_types[gfx::shader_stage_count] = {1, 5, 4, 2, 3, 0};
        const unsigned number =
            KS_TRY(choose(arguments[0], "VERTEX FRAGMENT GEOMETRY CONTROL EVALUATION COMPUTE"));
        shader_.stage = Stage{number};
        header_.type = header_types[number];
        has_stage_ = true;
        return {};
    }

    // A mode has two bits for each of four components, and the multiplication copies it into all
    // of them: PERSPECTIVE is 2, and 2 * 0b01010101 is 0b10101010. Attributes that are not
    // declared keep 0.
    Result<> input(Words arguments) {
        constexpr unsigned in_every_component = 0b01010101;
        const unsigned mode = 1 + KS_TRY(choose(arguments[1], "FLAT PERSPECTIVE LINEAR"));
        header_.input_modes[KS_TRY(number_below(arguments[0], attribute_count))] =
            mode * in_every_component;
        return {};
    }

    // Each output has four bits of the mask: ".output 1 rg" is 0b0011 shifted by 4, so 0b00110000.
    // Repeated directives add up.
    Result<> output(Words arguments) {
        const auto mask = parse_components(arguments[1]);
        if (!mask)
            return fail("expected components, such as rgba");
        header_.colour_components |= *mask
                                     << 4 * KS_TRY(number_below(arguments[0], colour_output_count));
        has_outputs_ = true;
        return {};
    }

    Result<> writes(Words arguments) {
        if (KS_TRY(choose(arguments[0], "DEPTH SAMPLE_MASK")) == 0)
            header_.writes_depth = true;
        else
            header_.writes_sample_mask = true;
        return {};
    }

    // Allows 0 to 32.
    Result<> vertices(Words arguments) {
        header_.patch_vertices = KS_TRY(number_below(arguments[0], 33));
        return {};
    }

    // `settings` and the list of names below run in parallel and must be changed together. Of two
    // names for the same member, the later one wins.
    Result<> tessellation(Words arguments) {
        struct Setting {
            std::uint32_t Tessellation::* word;
            std::uint32_t value;
        };
        constexpr Setting settings[] = {
            {&Tessellation::mode, gfx::mx_tess_triangles},
            {&Tessellation::mode, gfx::mx_tess_quads},
            {&Tessellation::mode, gfx::mx_tess_isolines},
            {&Tessellation::spacing, gfx::mx_tess_fractional_odd},
            {&Tessellation::spacing, gfx::mx_tess_fractional_even},
            {&Tessellation::winding, gfx::mx_tess_clockwise},
            {&Tessellation::point_mode, 1},
        };
        for (const std::string_view name : arguments) {
            const Setting setting =
                settings[KS_TRY(choose(name, "TRIANGLES QUADS ISOLINES ODD EVEN CW POINTS"))];
            shader_.tessellation.*setting.word = setting.value;
        }
        return {};
    }

    // Axes that are left out keep their 1, so ".group 8 8" means 8 8 1; a fourth number is
    // ignored.
    Result<> group(Words arguments) {
        for (std::size_t axis = 0; axis < std::min(arguments.size(), shader_.group_size.size());
             ++axis)
            shader_.group_size[axis] = KS_TRY(number_below(arguments[axis], size_limit));
        return {};
    }

    Result<> shared(Words arguments) {
        shader_.shared_bytes = KS_TRY(number_below(arguments[0], size_limit));
        return {};
    }

    Result<> local(Words arguments) {
        shader_.local_bytes = KS_TRY(number_below(arguments[0], size_limit));
        return {};
    }

    Result<> constants(Words arguments) {
        for (const std::string_view text : arguments) {
            // Labels are tried before numbers. A label gives its byte offset from the start of the
            // code, which is what jump_register() counts on.
            const auto target = labels_.find(text);
            const auto value =
                target != labels_.end() ? target->second * word_bytes : parse_word(text);
            if (!value)
                return fail("{} is no number and no label", text);
            append_record(shader_.constants, *value);
        }
        return {};
    }

    // Read by itself because parse_word() stops at 32 bits. The prefix is "0X" as the statement is
    // already in capitals.
    Result<> raw_word(Words arguments) {
        const std::string_view text = arguments[0];
        const auto word =
            text.starts_with("0X") ? parse_integer<Bits>(text.substr(2), 16) : std::nullopt;
        if (!word)
            return fail("expected a hexadecimal number");
        add_word(*word);
        return {};
    }

    const Labels& labels_;
    Shader shader_;
    ProgramHeader header_{};
    std::vector<Bits> words_;
    bool has_stage_ = false;
    bool has_outputs_ = false;
};

}  // namespace

// Stops at the first statement that fails, and puts its line and text in front of the error.
Result<Shader> assemble(std::string_view source) {
    const Listing listing = KS_TRY(read_listing(source));
    Assembler assembler(listing.labels);
    for (const Statement& statement : listing.statements)
        KS_TRY(about(fmt::format("line {}: {}", statement.line, statement.text),
                     assembler.add(statement)));
    return std::move(assembler).finish();
}

}  // namespace ks::shader_asm
