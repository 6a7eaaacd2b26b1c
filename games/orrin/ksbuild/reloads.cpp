/*
 * Recognises float countdowns by the wording of four neighbouring statements, then follows the
 * path taken once the timer has run out, looking for a constant stored back into the same field.
 * ReloadSearch does the finding on unchanged lines, and scan_reloads edits the stores afterwards.
 * The edits lengthen lines without inserting any, so the line indices found stay valid. Code that
 * differs from the expected shape is passed over without an error.
 */
#include "games/orrin/ksbuild/reloads.h"

#include <bit>
#include <unordered_set>

#include "base/text.h"

namespace ks::game {
namespace {

// In lines: the load before the subtraction, and the reload behind the branch.
constexpr std::size_t load_reach = 10, reload_reach = 8;

// The subtraction, the comparison and the store in either order, and the branch.
constexpr std::size_t countdown_lines = 4;

constexpr float shortest_period = 0.01f, longest_period = 100000.0f;

// field = timer = field - step; if (timer > 0) goto ...
struct Countdown {
    Field field;
    Register timer;
};

struct Constant {
    Register x;
    std::uint32_t bits;
};

struct Reload {
    std::size_t store;  // its line
    Register constant;
    Register timer;
};

// The comparison and the store must both name the timer's register; otherwise the four lines are
// not one countdown. The field comes from the store's address: base register, then offset.
std::optional<Field> compared_and_stored(std::string_view compare, std::string_view store,
                                         Register timer) {
    auto compared = match_whole(compare, "fcmp(c, (double)c->v[#].f[0], (double)0);");
    if (!compared)
        compared = match_whole(compare, "fcmpe(c, (double)c->v[#].f[0], (double)0);");
    const auto stored =
        match_whole(store, "{  uint64_t a = c->x[#] + #ULL; wrv(a, &c->v[#], 4);  }");
    if (!compared || !stored || compared->numbers[0] != timer || stored->numbers[2] != timer)
        return std::nullopt;
    return Field{stored->numbers[0], stored->numbers[1]};
}

// B.HI or B.GT.
bool leaves_while_positive(std::string_view statement) {
    return match_whole(statement, "if (cond(c, 8)) goto L_$;") ||
           match_whole(statement, "if (cond(c, 12)) goto L_$;");
}

// Reads the lines from `at` to `at + 3`, so the caller must make sure they exist. `head` keeps the
// search for the load from running into the function before.
std::optional<Countdown> countdown_at(const Lines& lines, std::size_t at, std::size_t head) {
    const auto statement = [&](std::size_t offset) { return statement_text(lines[at + offset]); };
    const auto subtraction = match_whole(statement(0),
                                         "{ float t = fnan32(c, c->v[#].f[0] - c->v[#].f[0], #, "
                                         "#); vzero(&c->v[#]); c->v[#].f[0] = t; "
                                         "}");
    if (!subtraction || !leaves_while_positive(statement(3)))
        return std::nullopt;
    // In the pattern, number 0 is the register subtracted from and number 4 the one that receives
    // the difference.
    const Register loaded = subtraction->numbers[0], timer = subtraction->numbers[4];
    std::optional<Field> field = compared_and_stored(statement(1), statement(2), timer);
    if (!field)
        field = compared_and_stored(statement(2), statement(1), timer);
    // The subtracted value must have been loaded from the very field that the store writes;
    // without this, any difference compared with zero would pass as a timer.
    if (!field ||
        !has_statement(lines, LineRange{head, at}.last(load_reach), field->float_load(loaded)))
        return std::nullopt;
    return Countdown{*field, timer};
}

// A MOVZ, or an ORR with the zero register.
std::optional<Constant> constant_of(std::string_view line) {
    // "c->x[8] = (uint32_t)(0x41200000ULL);" gives register 8 and the bits of 10.0f.
    for (const char* form :
         {"c->x[#] = (uint32_t)(0x$ULL);", "c->x[#] = (uint32_t)(0U | 0x$ULL);"}) {
        if (const std::optional<Match> move = match_whole(statement_text(line), form))
            return Constant{move->numbers[0], static_cast<std::uint32_t>(move->numbers[1])};
    }
    return std::nullopt;
}

// The low half that a MOVK puts into the register.
std::optional<std::uint32_t> movk_value(std::string_view line, Register x) {
    const std::optional<Match> move = match_whole(
        statement_text(line), "c->x[#] = (uint32_t)(((uint32_t)c->x[#] & ~0xffffULL) | 0x$ULL);");
    // Source and destination must both be x, or the upper half would come from another register.
    if (!move || move->numbers[0] != x || move->numbers[1] != x)
        return std::nullopt;
    return move->numbers[2];
}

bool is_plausible_period(std::uint32_t bits) {
    // The constant travels through an integer register, so its bits are reinterpreted here:
    // 0x3f800000 is 1.0 and passes, while a plain integer 5 is a tiny float and fails. NaN fails
    // both comparisons.
    const auto period = std::bit_cast<float>(bits);
    return period >= shortest_period && period <= longest_period;
}

// The tables of computed jumps and landing pads do not count: the first names every instruction.
std::unordered_set<Address> jump_targets(const Lines& lines) {
    constexpr std::string_view jump = "goto L_";
    std::unordered_set<Address> targets;
    for (const std::string_view line : lines) {
        if (trim(line).starts_with("case 0x"))
            continue;
        // A line may hold several jumps, so the search goes on behind each one.
        for (auto at = line.find(jump); at != line.npos; at = line.find(jump, at + 1)) {
            if (const auto target = match_start(line.substr(at + jump.size()), "$;"))
                targets.insert(target->numbers[0]);
        }
    }
    return targets;
}

// Keeps a reference to the lines and collects the jump targets once, on construction. The lines
// must therefore outlive the search and stay unchanged while it runs.
class ReloadSearch {
public:
    explicit ReloadSearch(const Lines& lines) : lines_(lines), jump_targets_(jump_targets(lines)) {}

    std::vector<Reload> find_all() const {
        std::vector<Reload> reloads;
        std::size_t head = 0;
        // The bound keeps all four countdown lines inside the file; a file with fewer lines gives
        // no reloads.
        for (std::size_t at = 0; at + countdown_lines <= lines_.size(); ++at) {
            if (is_function_head(lines_[at]))
                head = at;
            if (const std::optional<Countdown> countdown = countdown_at(lines_, at, head)) {
                if (const std::optional<Reload> reload =
                        reload_of(*countdown, at + countdown_lines))
                    reloads.push_back(*reload);
            }
        }
        return reloads;
    }

private:
    // The lines from `begin` on that run only, and always, when the timer has run out, and that
    // leave its register alone.
    LineRange expired_path(std::size_t begin, Register timer) const {
        const std::string timer_text = fmt::format("c->v[{}]", timer);
        const LineRange reach{begin, std::min(begin + reload_reach, lines_.size())};
        // Ends the path at the first line that breaks the guarantee. A jump target could also be
        // reached while the timer is positive, a call may change registers, and a return or goto
        // leaves the path. The closing bracket in the timer's text keeps c->v[1] from matching
        // c->v[10]. If the first line already breaks it, the path is empty.
        const auto end = reach.find_first(lines_, [&](const std::string& line) {
            const std::optional<Address> label = label_of_line(line);
            return !label || jump_targets_.contains(*label) || is_call_line(line) ||
                   line.contains("return") || line.contains("goto ") || line.contains(timer_text);
        });
        return {begin, end.value_or(reach.end)};
    }

    std::optional<Reload> reload_of(const Countdown& countdown, std::size_t after_branch) const {
        const LineRange path = expired_path(after_branch, countdown.timer);
        const std::optional<std::size_t> move = path.find_first(lines_, constant_of);
        if (!move)
            return std::nullopt;
        Constant constant = *constant_of(lines_[*move]);
        // Only a MOVK right behind the MOVZ completes the constant; a later one keeps it whole.
        if (*move + 1 < lines_.size()) {
            // 0x3dcc0000 followed by a low half of 0xcccd becomes 0x3dcccccd, about 0.1.
            if (const auto low_half = movk_value(lines_[*move + 1], constant.x))
                constant.bits = (constant.bits & 0xffff0000) | *low_half;
        }
        // The constant has to go into the field that was counted down; a store to another address
        // is no reload.
        const std::string store = countdown.field.int_store(constant.x);
        for (std::size_t at = *move + 1; at < path.end; ++at) {
            if (statement_text(lines_[at]) == store) {
                if (!is_plausible_period(constant.bits))
                    return std::nullopt;
                return Reload{at, constant.x, countdown.timer};
            }
            // With another value in the register, a later store would no longer write this
            // constant.
            if (assigns_register(lines_[at], constant.x) && !movk_value(lines_[at], constant.x))
                return std::nullopt;
        }
        return std::nullopt;
    }

    const Lines& lines_;
    const std::unordered_set<Address> jump_targets_;
};

}  // namespace

std::size_t scan_reloads(Lines& lines) {
    // The temporary search is gone before the first edit, so its reference does not see the lines
    // change.
    const std::vector<Reload> reloads = ReloadSearch(lines).find_all();
    for (const auto& [store, constant, timer] : reloads) {
        std::string& line = lines[store];
        // Goes between the label and the store, so the hook runs first and jumps to the label
        // still reach it: "L_1a0: {...}" becomes "L_1a0: vantors_fps_reload(c, 8, 0); {...}". The
        // path's rules ensure that the timer register still holds the result of the subtraction
        // here.
        line.insert(line.find(':') + 1,
                    fmt::format(" vantors_fps_reload(c, {}, {});", constant, timer));
    }
    return reloads.size();
}

}  // namespace ks::game
