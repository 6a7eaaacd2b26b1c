/*
 * Encodes one statement by trying the rows of the instruction table that its mnemonic names, and
 * takes the first row that accepts every modifier and operand. The guard, the opcode, the row's
 * fixed bits, the modifiers and the operands are then simply ORed together, so no two of them may
 * claim the same bits. If no row fits, the error comes from the row that understood most of the
 * statement.
 */
#include "sample/shader_asm/instruction.h"

#include <algorithm>

#include "base/text.h"
#include "sample/shader_asm/syntax.h"

namespace ks::shader_asm {
namespace {

using gfx::shader::Encoding;
using gfx::shader::Form;
using Texts = std::span<const std::string_view>;

// Only points at its encoding, so the table behind encodings() has to last as long as the rows,
// which are static.
struct Row {
    const Encoding* encoding;
    Syntax syntax;

    // "FADD" also names FADD32I.
    bool is_called(std::string_view mnemonic) const {
        const std::string_view name = encoding->name.substr(0, encoding->name.find(' '));
        // The stem ends at "32I" or "_", whichever comes first; if neither occurs, both searches
        // give npos and the stem is the whole name.
        const std::string_view stem = name.substr(0, std::min(name.find("32I"), name.find('_')));
        return mnemonic == name || mnemonic == stem;
    }
};

// In the order of their forms, so that a short immediate is tried before a long one.
const std::vector<Row>& rows() {
    static const std::vector<Row> all = [] {
        std::vector<Row> rows;
        for (const Encoding& encoding : gfx::shader::encodings()) {
            // An instruction that has only untranslated rows is therefore unknown here and can be
            // written only with .word.
            if (encoding.op != gfx::shader::Op::untranslated)
                rows.push_back({&encoding, syntax_of(encoding.op, encoding.form)});
        }
        // This sort is not stable, so nothing may depend on the order of rows with the same form.
        std::ranges::sort(rows, {}, [](const Row& row) { return row.encoding->form; });
        return rows;
    }();
    return all;
}

// Fits a statement to one row. Of all that fail, the one that got furthest explains best.
class Attempt {
public:
    // Use a new Attempt for each row, because progress_ is not reset. The opcode is widened to 64
    // bits before the shift, which would otherwise lose it.
    Result<Bits> fit(const Row& row, Texts modifiers, Texts operands, const Place& place) {
        const Bits modifier_bits = KS_TRY(fit_modifiers(row.syntax, modifiers));
        const Bits operand_bits = KS_TRY(fit_operands(row.syntax, operands, place));
        return Bits{row.encoding->match} << gfx::shader::opcode_shift | row.syntax.fixed |
               modifier_bits | operand_bits;
    }

    int progress() const { return progress_; }

private:
    // Modifiers may come in any order, but each is used up by the name it takes, so a second name
    // from the same set is refused. Those left open add their default, or fail if they have none.
    Result<Bits> fit_modifiers(const Syntax& syntax, Texts names) {
        std::vector<Modifier> open = syntax.modifiers;
        Bits word = 0;
        for (const std::string_view name : names) {
            const auto taker = std::ranges::find_if(
                open, [&](const Modifier& m) { return m.find(name).has_value(); });
            if (taker == open.end())
                return fail("unexpected modifier .{}", name);
            word |= *taker->find(name);
            open.erase(taker);
            ++progress_;
        }
        for (const Modifier& modifier : open) {
            if (!modifier.otherwise)
                return fail("a modifier such as .{} is missing", modifier.choices.front().first);
            word |= *modifier.otherwise;
        }
        return word;
    }

    // Walks the syntax in order. A text that does not fit an optional operand is not consumed; the
    // operand takes its default and the text is tried on the next one.
    Result<Bits> fit_operands(const Syntax& syntax, Texts texts, const Place& place) {
        Bits word = 0;
        for (const Operand& operand : syntax.operands) {
            if (const auto given = texts.empty() ? std::nullopt : operand.parse(texts[0], place)) {
                word |= *given;
                texts = texts.subspan(1);
                ++progress_;
            } else if (!operand.otherwise.empty()) {
                // value() throws if the default text does not parse, so a syntax must only use
                // defaults that its operand accepts.
                word |= operand.parse(operand.otherwise, place).value();
            } else if (texts.empty()) {
                return fail("an operand is missing");
            } else {
                // The text that did not fit is still in `texts`, so the check after the loop
                // reports it, just as it does surplus operands.
                break;
            }
        }
        if (!texts.empty())
            return fail("unexpected operand {}", texts[0]);
        return word;
    }

    int progress_ = 0;
};

Result<Bits> fit_best_row(Texts name, Texts operands, const Place& place) {
    Result<Bits> best = fail("unknown instruction {}", name[0]);
    // Below any progress, so even a row that fails at once replaces "unknown instruction". On a
    // tie the earlier row's error stays.
    int furthest = -1;
    for (const Row& row : rows()) {
        if (!row.is_called(name[0]))
            continue;
        Attempt attempt;
        Result<Bits> word = attempt.fit(row, name.subspan(1), operands, place);
        if (word)
            return word;
        if (attempt.progress() > furthest) {
            furthest = attempt.progress();
            best = std::move(word);
        }
    }
    return best;
}

}  // namespace

// `guarded` also counts as 0 or 1, the index of the mnemonic: in "@!P0 EXIT" it is words[1].
// Without a guard PT is encoded. A guard with nothing after it is an error.
Result<Bits> assemble_instruction(std::string_view statement, const Place& place) {
    const std::vector<std::string_view> words = split_words(statement);
    const bool guarded = statement.starts_with('@');
    const auto guard = predicate(field::guard).parse(guarded ? words[0].substr(1) : "PT", place);
    if (!guard || words.size() == guarded)
        return fail("bad guard");

    // Joining the words drops the spaces, so "[R0 + 8]" reaches the operands as "[R0+8]" and only
    // commas separate them. The operands are views into `joined`, which must stay unchanged while
    // they are in use.
    std::string joined;
    for (const std::string_view word : std::span(words).subspan(guarded + 1))
        joined += word;
    const auto operands = joined.empty() ? std::vector<std::string_view>{} : split(joined, ',');
    return *guard | KS_TRY(fit_best_row(split(words[guarded], '.'), operands, place));
}

}  // namespace ks::shader_asm
