/*
 * Rewrites the C text of a function so that a per-frame counter or smoothing rate, written there
 * as a fixed step, goes through a vantors_fps call. A row names a labelled line. From it the code
 * searches back or forward for the arithmetic, and reads from the store which field is written. It
 * then requires, by text matching alone, that the base register is unchanged between the edited
 * line and the store, because the inserted call spells the field's address through that register.
 * Edits replace text within a line and add no lines, so line indices stay valid throughout. A form
 * that doesn't match gives an error naming the label.
 */
#include "games/orrin/ksbuild/counter_patchers.h"

#include "base/text.h"

namespace ks::game {
namespace {

// How many lines are searched.
constexpr std::size_t integer_step_reach = 14;  // above the store
// The f1lin kind counts this reach from its multiply rather than from the step.
constexpr std::size_t load_reach = 12;          // above the step
constexpr std::size_t f1step_load_reach = 24;   // above the step
constexpr std::size_t f1op_store_reach = 7;     // below the step

constexpr Register first_callee_saved_vector = 8;

// An ADD, SUB, SUBS or ADDS of a constant.
struct IntegerForm {
    std::string_view pattern;  // with the source register and the constant
    int sign;
    std::string_view constant, call;  // the part that is replaced, and by what
};
// With a size of 1, the first form turns "+ 1ULL)" into "+ (uint64_t)vantors_fps_ci(...))". The
// operator stays in the line, and the sign goes to the call as an argument. The third form is a
// subtraction because x + ~1 + 1 equals x - 1 in 32 bits.
constexpr IntegerForm integer_forms[] = {
    {"(uint32_t)((uint32_t)c->x[#] + #ULL)", 1, "+ {}ULL)", "+ (uint64_t){})"},
    {"(uint32_t)((uint32_t)c->x[#] - #ULL)", -1, "- {}ULL)", "- (uint64_t){})"},
    {"adds32(c, (uint32_t)c->x[#], ~(uint32_t)#ULL, 1)", -1, "~(uint32_t){}ULL, 1)",
     "~(uint32_t){}, 1)"},
    {"adds32(c, (uint32_t)c->x[#], #ULL, 0)", 1, ", {}ULL, 0)", ", (uint32_t){}, 0)"},
};

struct IntegerStep {
    const IntegerForm& form;
    Register source;
    std::uint64_t size;
};

// Steps of 1 and 2 count. A larger constant is passed over, so that ordinary address or size
// arithmetic isn't taken for a counter.
std::optional<IntegerStep> integer_step_of(std::string_view line) {
    for (const IntegerForm& form : integer_forms) {
        const std::optional<Match> step = match_inside(line, form.pattern);
        if (step && (step->numbers[1] == 1 || step->numbers[1] == 2))
            return IntegerStep{form, step->numbers[0], step->numbers[1]};
    }
    return std::nullopt;
}

// The register that a MOV copies.
std::optional<Register> move_source(std::string_view line) {
    for (const char* form :
         {"c->x[#] = (uint32_t)(0U | (uint32_t)c->x[#]);", "c->x[#] = (uint32_t)(0U | c->x[#]);",
          "c->x[#] = (uint64_t)(0ULL | c->x[#]);"}) {
        if (const std::optional<Match> move = match_whole(statement_text(line), form))
            return move->numbers[1];
    }
    return std::nullopt;
}

// A callee may overwrite v0 to v7, so a call counts as a write to them: a constant put in v7 above
// a call is no longer known below it.
bool clobbers_vector(std::string_view line, Register v) {
    return defines_vector(line, v) || (v < first_callee_saved_vector && is_call_line(line));
}

// An FADD or FSUB whose result is stored to a field.
struct FloatStep {
    std::size_t line, store_line;
    Field field;
    bool subtracts;
    std::array<Register, 2> operands;
};

// Its operand 1.0 or -1.0.
struct UnitOperand {
    Register unit, counter;
    int sign;  // of the counter's movement
};

// Works on one site of one function. The site is the store's line, except for f1op, where it is
// the step's own line.
class CounterPatcher {
public:
    CounterPatcher(const Function& function, Address site, std::size_t site_line)
        : lines_(function.lines), function_(function.range), site_(site), site_line_(site_line) {}

    // Starts at the store, walks back to the instruction that computed the stored value, and swaps
    // that instruction's constant for a call. The checks all come before the edit, so a refused
    // site keeps its text.
    Result<> patch_integer() {
        Register value = KS_TRY(
            site_register("wr32(a, (uint32_t)c->x[#", "expected wr32 store", "bad store reg"));
        const Field field = KS_TRY(parse_store_field(lines_[site_line_]));
        const std::size_t at = KS_TRY(follow_to_definition(value));
        std::string& line = lines_[at];
        const std::optional<IntegerStep> step = integer_step_of(line);
        if (!step)
            return error("no +/-1 on line defining x{}: {}", value, trim(line));
        // The range checked next begins after the step, so a step that overwrites the base
        // register itself has to be caught here.
        if (value == field.base)
            return error("counter is its own base register");
        KS_TRY(check_unchanged(lines_, {at + 1, site_line_}, field.base, site_));
        // Without a load from the same field, the step would be some other value plus one, and not
        // the field counting up or down.
        if (!has_statement(lines_, above(at).last(load_reach), field.int_load(step->source)))
            return error("stepped value not loaded from stored field");

        const std::string call =
            fmt::format("vantors_fps_ci(c, {}, (uint32_t)c->x[{}], {}, {})", key_and_field(field),
                        step->source, step->size, step->form.sign);
        // The format strings come from the table at run time, hence fmt::runtime. For a size of 2
        // in the SUB form this gives "- 2ULL)", the text that is looked for in the line.
        const std::string constant = fmt::format(fmt::runtime(step->form.constant), step->size);
        line.replace(line.find(constant), constant.size(),
                     fmt::format(fmt::runtime(step->form.call), call));
        return {};
    }

    // The kinds differ in where the step is found and in what is scaled. f1step adds an amount
    // held in a register, so it leaves before the search for a 1.0; f1lin also has a multiply to
    // change.
    Result<> patch_float(CounterKind kind, int slot) {
        const FloatStep step = KS_TRY(kind == CounterKind::f1op ? step_at_site() : step_of_store());
        if (kind == CounterKind::f1step)
            return patch_register_step(step);
        const UnitOperand operand = KS_TRY(unit_operand(step));
        if (kind == CounterKind::f1lin)
            return patch_recurrence(step, operand, slot);
        KS_TRY(check_load(step, step.line, operand.counter, "float counter"));
        return scale(step, operand.unit, frames_due(step, operand.counter, operand.sign));
    }

private:
    template <class... Args>
    Failure error(fmt::format_string<Args...> text, Args&&... args) const {
        return fail("post_lift: L_{:x}: {}", site_, fmt::format(text, std::forward<Args>(args)...));
    }

    LineRange above(std::size_t line) const { return {function_.begin, line}; }

    std::string key_and_field(const Field& field) const {
        return fmt::format("0x{:x}ULL, {}", site_, field.address_text());
    }

    // The number with which `pattern` ends, in the site's line.
    Result<Register> site_register(std::string_view pattern, std::string_view if_absent,
                                   std::string_view if_no_number) const {
        const std::string& line = lines_[site_line_];
        if (const std::optional<Match> match = match_inside(line, pattern))
            return match->numbers[0];
        // Dropping the final # tells the two failures apart: the text is there but no number
        // follows it, or the text is absent.
        pattern.remove_suffix(1);
        return error("{}", line.contains(pattern) ? if_no_number : if_absent);
    }

    // Goes back through moves, and leaves `value` as the register that the definition writes.
    Result<std::size_t> follow_to_definition(Register& value) const {
        // The reach is counted once from the store, so a chain of moves shares these lines and
        // doesn't get a new allowance at each move.
        LineRange range = above(site_line_).last(integer_step_reach);
        // Captures `value` by reference, so each pass looks for the register that the last move
        // copied from. If x9 is stored and was copied from x8, the next pass searches above that
        // move for x8, and `value` ends as 8.
        const auto assigns = [&](auto& line) { return assigns_register(line, value); };
        while (const std::optional<std::size_t> at = range.find_last(lines_, assigns)) {
            const std::optional<Register> source = move_source(lines_[*at]);
            if (!source)
                return *at;
            value = *source;
            range.end = *at;
        }
        return error("no definition of x{} found", value);
    }

    // The step's line also clears its result register, and that vzero gives the number. For v0,
    // the first "wrv(a, &c->v[0], 4)" in the seven lines below is taken as the store.
    Result<FloatStep> step_at_site() const {
        const Register sum = KS_TRY(site_register("vzero(&c->v[#", "no vzero", "bad vzero"));
        const std::string store = fmt::format("wrv(a, &c->v[{}], 4)", sum);
        const std::size_t next = site_line_ + 1;
        const auto at =
            LineRange{next, std::min(next + f1op_store_reach, function_.end)}.find_first(
                lines_, [&](auto& line) { return line.contains(store); });
        if (!at)
            return error("store for v{} not found", sum);
        return read_step(site_line_, *at);
    }

    // The reverse of step_at_site: the stored register is known, and its last definition above, as
    // far back as the function's start, must be the step.
    Result<FloatStep> step_of_store() const {
        const Register sum = KS_TRY(site_register("wrv(a, &c->v[#", "no wrv", "bad wrv"));
        const std::optional<std::size_t> at = last_vector_def(site_line_, sum);
        if (!at)
            return error("no v{} def before store", sum);
        return read_step(*at, site_line_);
    }

    // The addition is tried first, so an empty `sum` with a match in `terms` means a subtraction.
    // The operands keep their written order, which matters for x - 1.0.
    Result<FloatStep> read_step(std::size_t at, std::size_t store) const {
        const Field field = KS_TRY(parse_store_field(lines_[store]));
        const auto sum = match_inside(lines_[at], "fnan32(c, c->v[#].f[0] + c->v[#].f[0], ");
        const auto terms =
            sum ? sum : match_inside(lines_[at], "fnan32(c, c->v[#].f[0] - c->v[#].f[0], ");
        if (!terms)
            return error("no float add: {}", trim(lines_[at]));
        return FloatStep{at, store, field, !sum, {terms->numbers[0], terms->numbers[1]}};
    }

    std::optional<std::size_t> last_vector_def(std::size_t before, Register v) const {
        return above(before).find_last(lines_, [&](auto& line) { return defines_vector(line, v); });
    }

    // 1 or -1 when the register is known to hold that; otherwise 0.
    int unit_value(std::size_t before, Register v) const {
        // Only the last write counts: an earlier 1.0 means nothing once a later line or a call may
        // have replaced it.
        const auto at =
            above(before).find_last(lines_, [&](auto& line) { return clobbers_vector(line, v); });
        if (!at)
            return 0;
        // The difference of two truth values: 1 for a load of 1.0, -1 for one of -1.0, and 0 for
        // any other line.
        return lines_[*at].contains("t = (float)1.0;") - lines_[*at].contains("t = (float)-1.0;");
    }

    // The sign is that of the counter's movement and not of the constant: x - 1.0 gives -1, while
    // x - (-1.0) gives 1. A constant on the left of a subtraction is refused, since that negates x
    // at each step.
    Result<UnitOperand> unit_operand(const FloatStep& step) const {
        const auto [first, second] = step.operands;
        if (const int value = unit_value(step.line, first)) {
            if (step.subtracts)
                return error("1.0 - x is not a counter");
            return UnitOperand{first, second, value};
        }
        if (const int value = unit_value(step.line, second))
            return UnitOperand{second, first, step.subtracts ? -value : value};
        return error("float add has no constant 1.0 operand: {}", trim(lines_[step.line]));
    }

    // The counter that the line `use` reads must come from the field that the store then writes.
    Result<> check_load(const FloatStep& step, std::size_t use, Register counter,
                        std::string_view kind) const {
        // The call is inserted at `use` or later and names the address through the base register,
        // so that register must hold the same value from there to the store.
        KS_TRY(check_unchanged(lines_, {use, step.store_line}, step.field.base, site_));
        if (!has_statement(lines_, above(use).last(load_reach), step.field.float_load(counter)))
            return error("{} field load not found", kind);
        return {};
    }

    // Finds the last line that changes either the register or the field's base, and accepts it
    // only if it is the load itself. A later write to either therefore makes the answer false.
    bool holds_field(const FloatStep& step, Register v) const {
        const auto at = above(step.line).last(f1step_load_reach).find_last(lines_, [&](auto& line) {
            return clobbers_vector(line, v) || assigns_register(line, step.field.base);
        });
        return at && statement_text(lines_[*at]) == step.field.float_load(v);
    }

    Result<> patch_register_step(const FloatStep& step) {
        if (step.subtracts)
            return error("f1step expects +");
        // Addition works in either order, so the loaded counter may be on either side; the other
        // operand is the amount to scale.
        auto [counter, amount] = step.operands;
        if (!holds_field(step, counter))
            std::swap(counter, amount);
        if (!holds_field(step, counter))
            return error("f1step field load not found");
        KS_TRY(check_unchanged(lines_, {step.line, step.store_line}, step.field.base, site_));
        return scale(step, amount, frames_due(step, counter, 1));
    }

    // Handles x = x * a + 1, where both the factor and the added one must change. The two inserted
    // calls are given the same slot, which ties the multiply to its addition.
    Result<> patch_recurrence(const FloatStep& step, const UnitOperand& operand, int slot) {
        const std::optional<std::size_t> at = last_vector_def(step.line, operand.counter);
        if (!at)
            return error("f1lin mul not found");
        std::string& line = lines_[*at];
        const std::string head = fmt::format("fnan32(c, {} * c->v[", float_text(operand.counter));
        const std::size_t after = line.find(head);
        if (after == std::string::npos)
            return error("bad f1lin mul: {}", trim(line));
        // What follows the head is the factor's register number, as the 3 in "c->v[3]".
        const std::optional<Match> factor_register =
            match_start(std::string_view(line).substr(after + head.size()), "#");
        if (!factor_register)
            return error("bad fa reg");
        if (factor_register->numbers[0] == operand.counter)
            return error("f1lin self multiply");
        // The load is looked for above the multiply, because the multiply has already overwritten
        // the counter's register by the time the step reads it.
        KS_TRY(check_load(step, *at, operand.counter, "f1lin"));

        const std::string factor = float_text(factor_register->numbers[0]);
        // Including the "* " in the searched text picks the right-hand operand, and leaves the
        // counter on the left alone.
        KS_TRY(replace_in_fnan32(line, "* " + factor,
                                 fmt::format("* vantors_fps_lmul(c, {}, {}, {})", slot,
                                             key_and_field(step.field), factor)));
        return scale(step, operand.unit, fmt::format("vantors_fps_lsum(c, {})", slot));
    }

    // Builds only the text of the call. It is evaluated in the step's line, where the counter's
    // register still holds the value before the step.
    std::string frames_due(const FloatStep& step, Register counter, int sign) const {
        return fmt::format("(float)vantors_fps_cf(c, {}, {}, {})", key_and_field(step.field),
                           float_text(counter), sign);
    }

    // Keeps the operand and multiplies it: an operand t becomes (t * factor), so an amount other
    // than 1 or a constant of -1.0 keeps its own value and sign.
    Result<> scale(const FloatStep& step, Register operand, std::string_view factor) {
        const std::string text = float_text(operand);
        return replace_in_fnan32(lines_[step.line], text, fmt::format("({} * {})", text, factor));
    }

    // A reference to the caller's lines, so edits take effect there directly.
    Lines& lines_;
    const LineRange function_;
    const Address site_;
    const std::size_t site_line_;
};

}  // namespace

// Despite its name, `row.store` is the label of the step for the f1op kind. `slot` matters for
// f1lin alone.
Result<> patch_counter(const Function& function, const CounterRow& row, int slot) {
    const std::optional<std::size_t> site = find_label(function.lines, function.range, row.store);
    if (!site) {
        return fail("post_lift: L_{:x} not found in f_{:x} ({})", row.store, row.function,
                    function.file);
    }
    CounterPatcher patcher(function, row.store, *site);
    return row.kind == CounterKind::integer ? patcher.patch_integer()
                                            : patcher.patch_float(row.kind, slot);
}

// Both lines are given by label and the rate's register by the row, so nothing is searched for by
// pattern except the rate in the multiply.
Result<> patch_smoothing(const Function& function, const SmoothingRow& row) {
    Lines& lines = function.lines;
    const auto line_of = [&](std::string_view role, Address label) -> Result<std::size_t> {
        if (const std::optional<std::size_t> at = find_label(lines, function.range, label))
            return *at;
        return fail("post_lift: smooth {} L_{:x} not found in f_{:x}", role, label, row.function);
    };
    const std::size_t multiply = KS_TRY(line_of("mul", row.multiply));
    const std::size_t store = KS_TRY(line_of("store", row.store));
    // The base register is checked from the multiply down to the store, which needs the two in
    // that order.
    if (store < multiply)
        return fail("post_lift: smooth store L_{:x} comes before its multiply", row.store);
    const Field field = KS_TRY(parse_store_field(lines[store]));
    KS_TRY(check_unchanged(lines, {multiply, store}, field.base, row.multiply));
    const std::string rate = float_text(row.rate);
    // The call is keyed by the store's address, though it is placed in the multiply's line, and it
    // takes the rate before the key, unlike the counter calls.
    return replace_in_fnan32(lines[multiply], rate,
                             fmt::format("vantors_fps_smk(c, {}, 0x{:x}ULL, {})", rate, row.store,
                                         field.address_text()));
}

}  // namespace ks::game
