#include "compile/locals/register_locals.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "compile/locals/twins.h"

namespace ks::compile::locals {
namespace {

constexpr std::string_view home = "k_home";

// The helpers of runtime/lifted that take the context, are always inlined and touch nothing of it
// but the registers, the flags and FPCR.
constexpr std::string_view inlined_helpers[] = {
    "adds32",    "adds64",   "logic32",  "logic64",     "cond",        "set_nzcv",  "fcmp",
    "fcmpe",     "fnan32",   "fnan64",   "fnan32_of",   "fnan64_of",   "fnan_dn16", "fnan_dn32",
    "fnan_dn64", "fp_fma32", "fp_fma64", "fp_maxmin32", "fp_maxmin64", "v_f3v",     "v_f3e",
    "v_frint",   "v_f1v",    "v_tbl",    "v_ldn",       "v_stn",
};

// These take vector registers by number, not by name.
constexpr std::string_view numbered_vector_helpers[] = {"v_tbl", "v_ldn", "v_stn"};

// The store-exclusive functions use the monitor, which stays in the thread's context.
constexpr std::string_view monitor_helpers[] = {"stx8", "stx16", "stx32", "stx64", "stx128"};

constexpr std::string_view flag_fields[] = {"result", "C", "order"};
constexpr std::string_view home_fields[] = {"tpidr", "ex_addr", "ex_val", "ex_val2"};

constexpr std::string_view traps[] = {"guest_trap", "guest_unimpl"};

// What the calling convention leaves dead at a call and a return.
constexpr unsigned first_dead_x = 9, last_dead_x = 17, first_dead_v = 16;
// From these on to the dead ones, argument registers that carry no result back.
constexpr unsigned first_no_result_x = 2, first_no_result_v = 4, first_saved_v = 8;

bool is_identifier_char(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::ranges::find(words, word) != words.end();
}

// The state of a statement's text at each position: inside a literal or not.
struct Scanner {
    std::string_view text;

    // The positions of the identifier `word` outside string and character literals.
    std::vector<std::size_t> find_all(std::string_view word) const {
        std::vector<std::size_t> found;
        char quote = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            if (quote) {
                if (ch == '\\')
                    ++i;
                else if (ch == quote)
                    quote = 0;
                continue;
            }
            if (ch == '"' || ch == '\'') {
                quote = ch;
                continue;
            }
            if (text.substr(i).starts_with(word) && (i == 0 || !is_identifier_char(text[i - 1])) &&
                (i + word.size() == text.size() || !is_identifier_char(text[i + word.size()])))
                found.push_back(i);
        }
        return found;
    }

    // Whether the brackets of each kind pair up, outside literals.
    bool balanced() const {
        std::string open;
        char quote = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            if (quote) {
                if (ch == '\\')
                    ++i;
                else if (ch == quote)
                    quote = 0;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '(' || ch == '[' || ch == '{') {
                open += ch;
            } else if (ch == ')' || ch == ']' || ch == '}') {
                const char wanted = ch == ')' ? '(' : ch == ']' ? '[' : '{';
                if (open.empty() || open.back() != wanted)
                    return false;
                open.pop_back();
            }
        }
        return open.empty() && !quote;
    }

    // The name of the function whose argument list holds position `at`; empty when none does.
    std::string_view callee_at(std::size_t at) const {
        int depth = 0;
        for (std::size_t i = at; i-- > 0;) {
            const char ch = text[i];
            if (ch == ')')
                ++depth;
            else if (ch == '(' && depth-- == 0) {
                std::size_t end = i;
                while (end > 0 && text[end - 1] == ' ')
                    --end;
                std::size_t begin = end;
                while (begin > 0 && is_identifier_char(text[begin - 1]))
                    --begin;
                return text.substr(begin, end - begin);
            }
        }
        return {};
    }
};

std::string_view identifier_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_identifier_char(text[end]))
        ++end;
    return text.substr(at, end - at);
}

std::optional<unsigned> register_index(std::string_view text, std::size_t at) {
    // at points just past "x[" or "v["
    unsigned value = 0;
    std::size_t i = at;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    if (i == at || i >= text.size() || text[i] != ']' || value > 31)
        return std::nullopt;
    return value;
}

// What one function reads and writes of the context, found from its text. A register that the
// function only reads is the same in both copies throughout, and is never written back.
struct Registers {
    std::bitset<32> x, v;
    bool flags = false, fpcr = false;

    Registers& operator|=(const Registers& other) {
        x |= other.x;
        v |= other.v;
        flags |= other.flags;
        fpcr |= other.fpcr;
        return *this;
    }
    bool operator==(const Registers&) const = default;
};

struct Uses {
    Registers used, written;
    std::bitset<32> read_v;  // vector registers of which the statement may see the old bits
};

enum class Kind {
    plain,     // only the local copy
    escaping,  // hands the context to something that is not an inlined helper
};

struct Statement {
    std::string label;  // "L_7100001000: ", or empty
    std::string text;
    Kind kind = Kind::plain;
    Registers written;
    bool kept = false;        // a line of the dispatch switch, written as it stands
    std::string twin_called;  // the `f_` name of the twin that the statement calls, if it does
};

std::optional<std::size_t> call_end(std::string_view text, std::size_t at);

// Whether an assignment, or an increment, follows `at` (after white space).
bool assigned_at(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ')
        ++at;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("++") || rest.starts_with("--") || rest.starts_with("<<=") ||
        rest.starts_with(">>="))
        return true;
    if (rest.starts_with("=="))
        return false;
    if (rest.starts_with("="))
        return true;
    return rest.size() >= 2 && rest[1] == '=' && std::string_view("+-*/%&|^").contains(rest[0]);
}

// The end of "[...]" that starts at `at`, or `at` when none does.
std::size_t after_index(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '[')
        return at;
    const std::size_t close = text.find(']', at);
    return close == std::string_view::npos ? at : close + 1;
}

// Whether the register named at `at` ("c->x[1]", "c->v[2]") is changed there: assigned, a lane
// of it assigned, or handed by address to a helper as its destination, which is the first
// register argument of every vector helper but those that only read.
bool written_at(std::string_view text, std::size_t at, std::size_t end) {
    if (at > 0 && text[at - 1] == '&') {
        const std::string_view callee = Scanner{text}.callee_at(at);
        if (callee == "wrv" || callee == "vget")
            return false;
        const std::size_t open =
            static_cast<std::size_t>(callee.data() - text.data()) + callee.size();
        return text.find("&c->v[", open) == at - 1;
    }
    if (at > 1 && (text.substr(at - 2, 2) == "++" || text.substr(at - 2, 2) == "--"))
        return true;
    if (end < text.size() && text[end] == '.') {
        const std::size_t lane = end + 1 + identifier_at(text, end + 1).size();
        return assigned_at(text, after_index(text, lane));
    }
    return assigned_at(text, end);
}

// Whether the register named at `at` is only written there, wholly or a lane of it, so that its old
// bits are not seen: cleared, or given a value with a plain assignment.
bool only_written_at(std::string_view text, std::size_t at, std::size_t end) {
    const auto plainly_assigned = [&](std::size_t from) {
        while (from < text.size() && text[from] == ' ')
            ++from;
        const std::string_view rest = text.substr(from);
        return rest.starts_with("=") && !rest.starts_with("==");
    };
    if (at > 0 && text[at - 1] == '&')
        return Scanner{text}.callee_at(at) == "vzero";
    if (at > 1 && (text.substr(at - 2, 2) == "++" || text.substr(at - 2, 2) == "--"))
        return false;
    if (end < text.size() && text[end] == '.') {
        const std::size_t lane = end + 1 + identifier_at(text, end + 1).size();
        return plainly_assigned(after_index(text, lane));
    }
    return plainly_assigned(end);
}

// Looks at every use of `c` in a statement. Fails when the text is of a form that this pass does
// not know.
std::optional<Kind> examine(std::string_view text, Uses& uses) {
    const Scanner scanner{text};
    if (!scanner.balanced())
        return std::nullopt;
    Kind kind = Kind::plain;
    for (const std::size_t at : scanner.find_all("c")) {
        if (text.substr(at + 1).starts_with("->")) {
            const std::size_t field_at = at + 3;
            const std::string_view field = identifier_at(text, field_at);
            const std::size_t field_end = field_at + field.size();
            if (field == "x" || field == "v") {
                if (!text.substr(field_end).starts_with("["))
                    return std::nullopt;
                const std::optional<unsigned> index = register_index(text, field_end + 1);
                if (!index)
                    return std::nullopt;
                const bool written = written_at(text, at, after_index(text, field_end));
                (field == "x" ? uses.used.x : uses.used.v).set(*index);
                if (field == "v" && !only_written_at(text, at, after_index(text, field_end)))
                    uses.read_v.set(*index);
                if (written)
                    (field == "x" ? uses.written.x : uses.written.v).set(*index);
            } else if (one_of(field, flag_fields)) {
                uses.used.flags = true;
                uses.written.flags |= assigned_at(text, field_end);
            } else if (field == "fpcr") {
                uses.used.fpcr = true;
                uses.written.fpcr |= assigned_at(text, field_end);
            } else if (!one_of(field, home_fields)) {
                return std::nullopt;
            }
            continue;
        }
        const std::string_view callee = scanner.callee_at(at);
        std::size_t before = at;
        while (before > 0 && text[before - 1] == ' ')
            --before;
        if (callee.empty() || before == 0 || (text[before - 1] != '(' && text[before - 1] != ','))
            return std::nullopt;
        if (one_of(callee, inlined_helpers)) {
            const bool sets_flags = callee.starts_with("adds") || callee.starts_with("logic") ||
                                    callee == "set_nzcv" || callee.starts_with("fcmp");
            uses.used.flags |= sets_flags || callee == "cond";
            uses.written.flags |= sets_flags;
            uses.used.fpcr |= !sets_flags && callee != "cond";
            if (one_of(callee, numbered_vector_helpers)) {
                uses.used.v.set();
                uses.read_v.set();
                if (callee != "v_stn")
                    uses.written.v.set();
            }
        } else if (one_of(callee, monitor_helpers)) {
        } else if (!(callee.starts_with("f_") || callee == "call_indirect") ||
                   !call_end(text, static_cast<std::size_t>(callee.data() - text.data()))) {
            kind = Kind::escaping;
        }
    }
    return kind;
}

// The copies between the two contexts at one kind of place.
enum class Sync {
    all,   // anything can look at the context, or change it
    call,  // a call of a function that keeps to the calling convention
    ret,   // a return to a caller that keeps to it
};

Registers without(Registers set, const Registers& gone);

class Copies {
public:
    explicit Copies(const Registers& used) : used_(used) {}

    // What has changed since the two copies last agreed goes out; at a call and a return, less
    // what the convention leaves dead, and at a return less the argument registers that carry no
    // result.
    std::string out(Sync sync, const Registers& changed) const {
        const bool all = sync == Sync::all;
        return copies(
            "k_home->", "k_local.", changed, all && changed.flags, [&](unsigned i, bool vector) {
                return all || (!dead(i, vector) && !(sync == Sync::ret && no_result(i, vector)));
            });
    }

    // What the function uses comes in. After a call, that is neither what the convention leaves
    // dead nor what the callee must keep as it found it (x19 to x29, the stack pointer and the
    // low halves of v8 to v15, whose high halves the caller may not rely on), nor what the call
    // gave the local copy itself (`held`).
    std::string in(Sync sync, const Registers& held = {}) const {
        const bool all = sync == Sync::all;
        return copies("k_local.", "k_home->", without(used_, held), all && used_.flags,
                      [&](unsigned i, bool vector) {
                          return all || (!dead(i, vector) && !callee_saved(i, vector));
                      });
    }

private:
    static bool dead(unsigned i, bool vector) {
        return vector ? i >= first_dead_v : i >= first_dead_x && i <= last_dead_x;
    }
    // A result comes back as the first argument would go: in x0 and x1 (a composite of more than
    // 16 bytes in memory, at the address that x8 held), or in v0 to v3. The callee may change the
    // other argument registers, x2 to x8 and v4 to v7, and leaves nothing in them for the caller.
    static bool no_result(unsigned i, bool vector) {
        return vector ? i >= first_no_result_v && i < first_saved_v
                      : i >= first_no_result_x && i < first_dead_x;
    }
    static bool callee_saved(unsigned i, bool vector) {
        return vector ? i >= 8 && i <= 15 : (i >= 19 && i <= 29) || i == 31;
    }

    template <class Wanted>
    static std::string copies(std::string_view to, std::string_view from, const Registers& set,
                              bool flags, Wanted wanted) {
        std::string text;
        const auto copy = [&](std::string_view field) {
            text += fmt::format("{}{} = {}{}; ", to, field, from, field);
        };
        for (unsigned i = 0; i < 32; ++i) {
            if (set.x[i] && wanted(i, false))
                copy(fmt::format("x[{}]", i));
        }
        for (unsigned i = 0; i < 32; ++i) {
            if (set.v[i] && wanted(i, true))
                copy(fmt::format("v[{}]", i));
        }
        if (flags) {
            for (const std::string_view field : flag_fields)
                copy(field);
        }
        if (set.fpcr)
            copy("fpcr");
        return text;
    }

    Registers used_;
};

bool starts_with_word(std::string_view text, std::string_view word) {
    return text.starts_with(word) &&
           (text.size() == word.size() || !is_identifier_char(text[word.size()]));
}

// The fields that stay in the thread's context are named through it.
std::string name_home_fields(std::string_view text) {
    std::string result;
    const std::vector<std::size_t> uses = Scanner{text}.find_all("c");
    std::size_t done = 0;
    for (const std::size_t at : uses) {
        const std::string_view rest = text.substr(at + 1);
        const bool home_field =
            rest.starts_with("->") && one_of(identifier_at(text, at + 3), home_fields);
        const bool monitor_argument =
            !rest.starts_with("->") && one_of(Scanner{text}.callee_at(at), monitor_helpers);
        if (home_field || monitor_argument) {
            result.append(text.substr(done, at - done)).append(home);
            done = at + 1;
        }
    }
    return result.append(text.substr(done));
}

// Length of "return;" (with spaces before the semicolon) at `at`, or 0.
std::size_t return_at(std::string_view text, std::size_t at) {
    if (!starts_with_word(text.substr(at), "return"))
        return 0;
    std::size_t i = at + 6;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// The end of a call such as "f_7100001000(c);" or "call_indirect(c, t);" that starts at `at`.
std::optional<std::size_t> call_end(std::string_view text, std::size_t at) {
    const std::string_view name = identifier_at(text, at);
    if (!(name.starts_with("f_") || name == "call_indirect"))
        return std::nullopt;
    std::size_t i = at + name.size();
    if (!text.substr(i).starts_with("(c"))
        return std::nullopt;
    const std::size_t close = text.find(')', i);
    if (close == std::string_view::npos || text.substr(close).size() < 2 || text[close + 1] != ';')
        return std::nullopt;
    const std::string_view arguments = text.substr(i + 1, close - i - 1);
    if (arguments != "c" && !(name == "call_indirect" && arguments.starts_with("c, ")))
        return std::nullopt;
    return close + 2;
}

Registers carried_by(const TwinPlan& twin) { return {.x = twin.carried()}; }

// How a function of a file with twins meets them.
struct TwinUse {
    const TwinPlan& plan;
    bool is_twin = false;   // the function is one; its caller gives it the heading and entry
    std::string_view name;  // its `f_` name
};

// What a twin does not write back at its return: its result, and what its caller keeps.
Registers returned_by(const TwinPlan& twin) {
    Registers returned{.x = twin.kept()};
    returned.x.set(0);
    return returned;
}

// What a twin returns where the context holds x0.
constexpr std::string_view result_from_home = "return k_home->x[0];";

// A twin's return gives x0, and writes back what its caller keeps only for the `f_` function, of
// that only what it or the twins that it reaches may change.
std::string twin_return(const TwinUse& twin, const Copies& copies, const Registers& changed) {
    const Registers returned = returned_by(twin.plan);
    const Registers kept =
        without(changed, without(changed, Registers{.x = twin.plan.changes_kept(twin.name)}));
    std::string text = "{ " + copies.out(Sync::call, without(changed, returned));
    if (!(kept == Registers{}))
        text += fmt::format("if ({}) {{ {}}} ", called_from_entry, copies.out(Sync::call, kept));
    return text + "return k_local.x[0]; }";
}

// A branch or a computed jump out of a twin, `call` as written on the thread's context: to another
// twin, a tail call that passes the carried registers on and writes back only the others.
std::string twin_jump(const TwinPlan& twin, std::string_view call, const Copies& copies,
                      const Registers& changed) {
    const Registers carried = carried_by(twin);
    const std::string others = copies.out(Sync::all, without(changed, carried));
    const std::string_view callee = identifier_at(call, 0);
    if (twin.has_twin(callee))
        return fmt::format("{{ {}{} }}", others, twin.jump_to(callee));
    if (call == "call_indirect(k_home, jt);") {
        const Registers carried_changed = without(changed, without(changed, carried));
        return fmt::format("{{ {}{}{}{} {} }}", others, twin.computed_jump(),
                           copies.out(Sync::all, carried_changed), call, result_from_home);
    }
    return fmt::format("{{ {}{} {} }}", copies.out(Sync::all, changed), call, result_from_home);
}

// An indirect call (BLR) looks in the table of shortcuts where it stands, and calls what it finds
// itself: the game library's `call_indirect` is a function of another file, whose extra call level
// and shared indirect jump cost as much again as the rest of a small callee's call.
std::string with_shortcut(std::string call) {
    constexpr std::string_view plain = "call_indirect(";
    if (call.starts_with(plain))
        call.replace(0, plain.size() - 1, "call_shortcut");
    return call;
}

// Every place in a plain statement where the context can be looked at.
std::string rewrite_plain(std::string_view text, const Copies& copies, const Registers& changed,
                          const TwinUse* twins) {
    const bool is_twin = twins && twins->is_twin;
    const std::optional<std::string_view> direct = direct_call_of(text);
    const bool is_call = text.find("c->x[30] = ") != std::string_view::npos;
    const bool traps_here = std::ranges::any_of(
        traps, [&](std::string_view trap) { return !Scanner{text}.find_all(trap).empty(); });
    std::string result = traps_here ? "{ " + copies.out(Sync::all, changed) : "";
    char quote = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char ch = text[i];
        if (quote) {
            result += ch;
            if (ch == '\\' && i + 1 < text.size())
                result += text[++i];
            else if (ch == quote)
                quote = 0;
            ++i;
            continue;
        }
        if (ch == '"' || ch == '\'') {
            quote = ch;
            result += ch;
            ++i;
            continue;
        }
        const bool word_start = i == 0 || !is_identifier_char(text[i - 1]);
        if (word_start) {
            if (const std::optional<std::size_t> end = call_end(text, i)) {
                std::string call(text.substr(i, *end - i));
                call.replace(call.find("(c") + 1, 1, home);
                std::size_t after = *end;
                while (after < text.size() && text[after] == ' ')
                    ++after;
                if (const std::size_t length = return_at(text, after)) {
                    result += is_twin ? twin_jump(twins->plan, call, copies, changed)
                                      : fmt::format("{{ {}{} return; }}",
                                                    copies.out(Sync::all, changed), call);
                    i = after + length;
                } else if (twins && direct && direct->data() == text.data() + i &&
                           twins->plan.has_twin(*direct)) {
                    // A call of a twin passes the carried registers, writes back only the others
                    // and takes x0 back; the kept registers stay as the caller has them.
                    const TwinPlan& plan = twins->plan;
                    result += fmt::format(
                        "{{ {}{} {}}}", copies.out(Sync::call, without(changed, carried_by(plan))),
                        plan.call_of(*direct), copies.in(Sync::call, returned_by(plan)));
                    i = *end;
                } else {
                    result += fmt::format(
                        "{{ {}{} {}}}", copies.out(is_call ? Sync::call : Sync::all, changed),
                        with_shortcut(call), copies.in(is_call ? Sync::call : Sync::all));
                    i = *end;
                }
                continue;
            }
            if (const std::size_t length = return_at(text, i)) {
                result += is_twin ? twin_return(*twins, copies, changed)
                                  : fmt::format("{{ {}return; }}", copies.out(Sync::ret, changed));
                i += length;
                continue;
            }
        }
        result += ch;
        ++i;
    }
    return traps_here ? result + " }" : result;
}

// A statement that hands the context to code of which nothing is known runs wholly on the thread's
// context, with every register brought up to date before it and taken back after it. A twin's
// return there gives the context's x0.
std::string rewrite_escaping(std::string_view text, const Copies& copies, const Registers& changed,
                             bool is_twin) {
    std::string inner;
    const Scanner scanner{text};
    std::vector<std::size_t> exits = scanner.find_all("goto");
    if (is_twin) {
        for (const std::size_t at : scanner.find_all("return")) {
            if (return_at(text, at))
                exits.push_back(at);
        }
        std::ranges::sort(exits);
    }
    std::size_t done = 0;
    for (const std::size_t at : exits) {
        const std::size_t end = text.find(';', at);
        if (end == std::string_view::npos)
            break;
        inner.append(text.substr(done, at - done));
        if (text.substr(at).starts_with("goto"))
            inner += fmt::format("{{ {}{} }}", copies.in(Sync::all), text.substr(at, end + 1 - at));
        else
            inner += result_from_home;
        done = end + 1;
    }
    inner.append(text.substr(done));
    return fmt::format("{{ {}{{ Ctx *const c = k_home; {} }} {}}}", copies.out(Sync::all, changed),
                       inner, copies.in(Sync::all));
}

// A plain statement names the local copy itself rather than through `c`: a function that the
// compile step leaves unoptimised would otherwise load the pointer again at every access. Its other
// uses of `c` are all arguments of inlined helpers.
std::string on_local_copy(std::string_view text) {
    std::string result;
    std::size_t done = 0;
    for (const std::size_t at : Scanner{text}.find_all("c")) {
        const bool field = text.substr(at + 1).starts_with("->");
        result.append(text.substr(done, at - done)).append(field ? "k_local." : "&k_local");
        done = at + (field ? 3 : 1);
    }
    return result.append(text.substr(done));
}

struct Function {
    std::vector<std::string_view> lines;  // from the heading to the closing brace
};

// The statement lines of a function start after its head: the heading, the `fn` line, the jt
// declaration and the landing-pad switch.
bool is_head_line(std::string_view line) {
    return line.starts_with("  uint64_t jt = 0;") || line.starts_with("  if (rp) switch (rp) {") ||
           line.starts_with("  case 0x") || line.starts_with("  default: guest_trap(");
}

// Whether control can go on to the next line: the emitter's own rule for a function's end.
bool falls_through(std::string_view text) {
    return !(text.starts_with("return;") || text.starts_with("goto") || text.starts_with("{ jt") ||
             text.starts_with("{ f_"));
}

// Whether the copies agree again after the statement: it ends with a call, or runs on the
// thread's context and takes everything back.
bool syncs_at_end(const Statement& statement) {
    if (statement.kind == Kind::escaping)
        return true;
    std::string_view text = statement.text;
    while (text.ends_with(" ") || text.ends_with("}"))
        text.remove_suffix(1);
    return text.ends_with("(c);") || text.ends_with("call_indirect(c, t);");
}

std::vector<std::string_view> branch_targets(std::string_view text) {
    std::vector<std::string_view> targets;
    for (const std::size_t at : Scanner{text}.find_all("goto")) {
        std::size_t label = at + 4;
        while (label < text.size() && text[label] == ' ')
            ++label;
        targets.push_back(identifier_at(text, label));
    }
    return targets;
}

struct Edge {
    std::size_t from;
    bool computed = false;  // through the dispatch switch
};

// Where the two copies may differ, statement by statement, and the registers that are written
// back on the way into a loop so that a call in the loop need not write them back on every pass.
struct Changes {
    std::vector<Registers> before;    // when each statement starts
    std::vector<Registers> on_entry;  // written back on the edges from above into a loop head
};

Registers without(Registers set, const Registers& gone) {
    set.x &= ~gone.x;
    set.v &= ~gone.v;
    set.flags &= !gone.flags;
    set.fpcr &= !gone.fpcr;
    return set;
}

// A forward data flow over the function's branches: nothing differs at the entry and at each
// landing pad (but for what `entry` names), a statement adds what it writes, and after a call
// nothing differs but, after a call of a twin, what the caller holds itself. A register that
// differs on the way into a loop only because of what came before the loop is written back on that
// way in, once, rather than at every call in the loop.
Changes find_changes(const std::vector<Statement>& statements, const Registers& entry,
                     const Registers& held_after_twin_call) {
    std::map<std::string_view, std::size_t, std::less<>> labels;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        if (statement.label.starts_with("L_"))
            labels.emplace(std::string_view(statement.label).substr(0, statement.label.size() - 2),
                           i);
    }
    std::vector<std::size_t> dispatch_targets;
    for (const Statement& statement : statements) {
        if (statement.kept && statement.text.starts_with("  case 0x")) {
            const std::size_t at = statement.text.find("goto ");
            if (const auto found = labels.find(identifier_at(statement.text, at + 5));
                found != labels.end())
                dispatch_targets.push_back(found->second);
        }
    }
    // The default of the dispatch is reached from every computed jump, and leaves the function.
    const auto dispatch_default = std::ranges::find(statements, "  default: ", &Statement::label);
    if (dispatch_default != statements.end())
        dispatch_targets.push_back(static_cast<std::size_t>(dispatch_default - statements.begin()));

    std::vector<std::vector<Edge>> predecessors(statements.size());
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        if (statement.kept)
            continue;
        if (i + 1 < statements.size() && falls_through(statement.text))
            predecessors[i + 1].push_back({i});
        for (const std::string_view target : branch_targets(statement.text)) {
            if (target == "L_dispatch") {
                for (const std::size_t to : dispatch_targets)
                    predecessors[to].push_back({i, true});
            } else if (const auto found = labels.find(target); found != labels.end()) {
                predecessors[found->second].push_back({i});
            }
        }
    }

    Changes changes{.before = std::vector<Registers>(statements.size()),
                    .on_entry = std::vector<Registers>(statements.size())};
    const auto after = [&](std::size_t i) {
        if (!statements[i].twin_called.empty())
            return held_after_twin_call;
        if (syncs_at_end(statements[i]))
            return Registers{};
        Registers set = changes.before[i];
        return set |= statements[i].written;
    };
    const auto flow = [&] {
        for (bool changing = true; changing;) {
            changing = false;
            for (std::size_t i = 0; i < statements.size(); ++i) {
                Registers joined = i == 0 ? entry : Registers{};
                for (const Edge& edge : predecessors[i]) {
                    const bool from_above = edge.from < i && !edge.computed;
                    joined |= from_above ? without(after(edge.from), changes.on_entry[i])
                                         : after(edge.from);
                }
                if (!(joined == changes.before[i])) {
                    changes.before[i] = joined;
                    changing = true;
                }
            }
        }
    };
    flow();
    for (std::size_t i = 0; i < statements.size(); ++i) {
        Registers from_above, around;
        for (const Edge& edge : predecessors[i])
            (edge.from < i && !edge.computed ? from_above : around) |= after(edge.from);
        if (std::ranges::any_of(predecessors[i], [&](const Edge& edge) { return edge.from >= i; }))
            changes.on_entry[i] = without(from_above, around);
    }
    flow();
    return changes;
}

// The helpers that apply the guest's rule for NaN results, which KS_HOST_NAN turns off in a run.
// Not the conversion to a half: the run's test looks for NaNs of single precision, which a half's
// NaN is not, so a host's NaN made a half would go out unseen. It applies the rule itself and
// ends the run where it reads what the run made.
constexpr std::string_view nan_helpers[] = {
    "fnan32",   "fnan64",      "fnan32_of",   "fnan64_of", "fnan_dn32", "fnan_dn64", "fp_fma32",
    "fp_fma64", "fp_maxmin32", "fp_maxmin64", "v_f3v",     "v_f3e",     "v_f1v",     "v_frint",
};

// What a statement must not do to be run a second time: store, order memory, take the monitor,
// branch, call or leave.
constexpr std::string_view not_again[] = {
    "wr8(", "wr16(", "wr32(", "wr64(",  "wrv(", "v_stn(", "_acquire(", "_release(", "fence_",
    "stx",  "ex_",   "goto",  "return", "f_",   "call_",  "guest_",    "k_home",
};

bool is_nan_operation(std::string_view text) {
    return std::ranges::any_of(nan_helpers, [&](std::string_view helper) {
        return text.contains(fmt::format("{}(c,", helper));
    });
}

// Runs of statements that give NaN results as the host makes them and test the registers that they
// wrote once, at their end. A run starts anywhere, goes on through statements that nothing jumps
// into, and stops before one that cannot be done again, or that reads the result of one of its
// operations in a way that may see a NaN's bits (anything but another operation, a compare or a
// move of whole lanes between vector registers, whose destination the test then covers too). A
// statement that only gives such a register a new value, wholly or in a lane, sees none of its
// bits.
struct Run {
    std::size_t first, last;  // statements
    Registers written, tested;
    bool doubles = false;  // an operation of the run may have given a NaN of double precision
};

// The arguments of the call whose name starts at `at`.
std::vector<std::string_view> arguments_of(std::string_view text, std::size_t at) {
    std::vector<std::string_view> arguments;
    std::size_t start = text.find('(', at) + 1;
    const auto add = [&](std::size_t end) {
        while (start < end && text[start] == ' ')
            ++start;
        arguments.push_back(text.substr(start, end - start));
        start = end + 1;
    };
    int depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '(' || ch == '[' || ch == '{') {
            ++depth;
        } else if ((ch == ')' || ch == ']' || ch == '}') && depth-- == 0) {
            add(i);
            break;
        } else if (ch == ',' && depth == 0) {
            add(i);
        }
    }
    return arguments;
}

// Whether every floating-point operation of the statement gives singles: a NaN of theirs is one in
// each 32-bit lane that it fills, which a move of such a lane keeps. Of a double's NaN only the
// high half is a NaN of single precision.
bool gives_singles(std::string_view text) {
    // The argument that is 0 for singles, by helper.
    constexpr std::pair<std::string_view, std::size_t> vector_helpers[] = {
        {"v_f3v", 5}, {"v_f3e", 6}, {"v_f1v", 4}, {"v_frint", 4}};
    for (const std::string_view helper : nan_helpers) {
        for (const std::size_t at : Scanner{text}.find_all(helper)) {
            if (helper.contains("32"))
                continue;
            const auto found = std::ranges::find(vector_helpers, helper,
                                                 &std::pair<std::string_view, std::size_t>::first);
            if (found == std::end(vector_helpers))
                return false;
            const std::vector<std::string_view> arguments = arguments_of(text, at);
            if (arguments.size() <= found->second || arguments[found->second] != "0")
                return false;
        }
    }
    return true;
}

// Reads the text of a lifted statement from its start.
struct Cursor {
    std::string_view rest;

    bool take(std::string_view word) {
        if (!rest.starts_with(word))
            return false;
        rest.remove_prefix(word.size());
        return true;
    }
    std::string_view digits() {
        std::size_t n = 0;
        while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
            ++n;
        const std::string_view value = rest.substr(0, n);
        rest.remove_prefix(n);
        return value;
    }
    // "c->x[N]" and "c->v[N]"
    std::optional<unsigned> x() { return named("c->x["); }
    std::optional<unsigned> v() { return named("c->v["); }

private:
    std::optional<unsigned> named(std::string_view field) {
        if (!take(field))
            return std::nullopt;
        const std::optional<unsigned> index = register_index(rest, 0);
        if (index)
            rest.remove_prefix(rest.find(']') + 1);
        return index;
    }
};

// Whether the statement is a move of one lane of a vector register into another's, of 64 bits, or
// of 32 when `singles`: the lifter's "{ uint64_t t = vget(&c->v[n], size, lane); vzero(&c->v[d]);
// vset(&c->v[d], size, lane, t); }", with or without the vzero.
bool moves_a_lane(std::string_view text, bool singles) {
    Cursor cursor{text};
    if (!cursor.take("{ uint64_t t = vget(&c->v[") || cursor.digits().empty() ||
        !cursor.take("], "))
        return false;
    const std::string_view size = cursor.digits();
    if (!(size == "3" || (size == "2" && singles)) || !cursor.take(", ") ||
        cursor.digits().empty() || !cursor.take("); "))
        return false;
    std::string_view destination;
    if (cursor.take("vzero(&c->v[")) {
        destination = cursor.digits();
        if (!cursor.take("]); "))
            return false;
    }
    if (!cursor.take("vset(&c->v["))
        return false;
    const std::string_view set = cursor.digits();
    if (set.empty() || (!destination.empty() && set != destination) || !cursor.take("], ") ||
        !cursor.take(size) || !cursor.take(", ") || cursor.digits().empty())
        return false;
    return cursor.rest == ", t); }";
}

std::vector<Run> find_runs(const std::vector<Statement>& statements,
                           const std::vector<std::string_view>& head) {
    std::set<std::string_view, std::less<>> targets;
    const auto add_targets = [&](std::string_view text) {
        for (const std::string_view target : branch_targets(text))
            targets.insert(target);
    };
    for (const std::string_view line : head)
        add_targets(line);
    for (const Statement& statement : statements) {
        add_targets(statement.text);
        if (statement.text.starts_with("L_dispatch:"))
            return {};  // a computed jump can reach every statement
    }

    std::vector<Run> runs;
    std::optional<Run> open;
    std::size_t operations = 0;
    const auto close = [&] {
        if (open && operations >= 2)
            runs.push_back(*open);
        open.reset();
        operations = 0;
    };
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        const std::string_view text = statement.text;
        const bool repeatable =
            !statement.kept && statement.kind == Kind::plain && statement.label.starts_with("L_") &&
            std::ranges::none_of(not_again,
                                 [&](std::string_view word) { return text.contains(word); });
        const std::string_view label =
            std::string_view(statement.label).substr(0, statement.label.size() - 2);
        if (open && targets.contains(label))
            close();
        if (!repeatable) {
            close();
            continue;
        }
        const bool operation = is_nan_operation(text);
        bool moves = false;
        if (open && !operation && !text.starts_with("fcmp")) {
            Uses reads;
            (void)examine(text, reads);
            if ((reads.read_v & open->tested.v).any()) {
                moves = moves_a_lane(text, !open->doubles);
                if (!moves)
                    close();
            }
        }
        if (!open)
            open = Run{.first = i, .last = i};
        open->last = i;
        open->written |= statement.written;
        if (operation) {
            open->tested.v |= statement.written.v;
            open->doubles |= !gives_singles(text);
            ++operations;
        }
        if (moves)
            open->tested.v |= statement.written.v;
    }
    close();
    return runs;
}

// What the test at a run's end must look at. Each 32-bit lane of a vector register holds either
// nothing that the run made (a value from before the run, a load, a zero), a result of one of its
// operations of single precision, or what this reading does not follow. Along with each result
// goes what makes it a NaN for certain: the results whose NaN an operation that gives a NaN for any
// NaN it takes (an addition, a subtraction, a product, a quotient, a fused product and sum, a
// square root, an absolute difference) or a move of the lane carried into it. A register needs no
// test where every result it holds at the run's end would make a lane that the test covers a NaN.
// Only one lane left to look at is tested alone.
struct RunLane {
    enum class Holds { nothing, result, unknown } holds = Holds::nothing;
    std::size_t result = 0;       // statement * 4 + lane
    std::set<std::size_t> makes;  // results whose NaN makes this lane a NaN
};

using RunLanes = std::array<std::array<RunLane, 4>, 32>;

// "c->v[n].f[k]", with a minus before it or not.
std::optional<std::pair<unsigned, unsigned>> single_lane(std::string_view text) {
    Cursor cursor{text};
    (void)cursor.take("-");
    const std::optional<unsigned> index = cursor.v();
    if (!index || !cursor.take(".f["))
        return std::nullopt;
    const std::string_view lane = cursor.digits();
    if (lane.size() != 1 || lane[0] > '3' || cursor.rest != "]")
        return std::nullopt;
    return std::pair(*index, static_cast<unsigned>(lane[0] - '0'));
}

// The lanes that the result of a scalar operation of single precision takes NaNs from: "a op b" or
// "sqrtf(a)" of fnan32, and the three of fp_fma32. None when the operation is of another form.
std::vector<std::pair<unsigned, unsigned>> scalar_inputs(
    std::string_view helper, const std::vector<std::string_view>& args) {
    std::vector<std::pair<unsigned, unsigned>> inputs;
    const auto add = [&](std::string_view text) {
        const auto lane = single_lane(text);
        if (lane)
            inputs.push_back(*lane);
        return lane.has_value();
    };
    if (helper == "fp_fma32" && args.size() == 4) {
        if (add(args[1]) && add(args[2]) && add(args[3]))
            return inputs;
    } else if (helper == "fnan32" && args.size() == 4) {
        std::string_view expression = args[1];
        if (expression.starts_with("sqrtf(") && expression.ends_with(")")) {
            if (add(expression.substr(6, expression.size() - 7)))
                return inputs;
        } else {
            for (const std::string_view op : {" + ", " - ", " * ", " / "}) {
                const std::size_t at = expression.find(op);
                if (at != std::string_view::npos && add(expression.substr(0, at)) &&
                    add(expression.substr(at + op.size())))
                    return inputs;
                inputs.clear();
            }
        }
    }
    return {};
}

// Follows one statement of a run.
void follow_lanes(RunLanes& lanes, const Statement& statement, std::size_t at) {
    const std::string_view text = statement.text;
    const RunLanes before = lanes;
    const auto result = [&](unsigned reg, unsigned lane,
                            const std::vector<std::pair<unsigned, unsigned>>& inputs) {
        RunLane& out = lanes[reg][lane];
        out = {.holds = RunLane::Holds::result, .result = at * 4 + lane, .makes = {at * 4 + lane}};
        for (const auto& [from, from_lane] : inputs)
            out.makes.insert(before[from][from_lane].makes.begin(),
                             before[from][from_lane].makes.end());
    };
    const auto vector_at = [](std::string_view argument) -> std::optional<unsigned> {
        Cursor cursor{argument};
        const std::optional<unsigned> index = cursor.take("&") ? cursor.v() : std::nullopt;
        return cursor.rest.empty() ? index : std::nullopt;
    };
    const auto unknown = [&](const std::bitset<32>& written) {
        for (unsigned reg = 0; reg < 32; ++reg) {
            if (written[reg])
                lanes[reg].fill({.holds = RunLane::Holds::unknown});
        }
    };

    for (const std::string_view helper : {"v_f3v", "v_f3e"}) {
        if (!text.starts_with(fmt::format("{}(c, ", helper)))
            continue;
        const bool by_element = helper == "v_f3e";
        const std::vector<std::string_view> args = arguments_of(text, 0);
        const std::size_t op_at = by_element ? 5 : 4;
        const std::optional<unsigned> d = args.size() == op_at + 3 ? vector_at(args[1])
                                                                   : std::nullopt,
                                      n = d ? vector_at(args[2]) : std::nullopt,
                                      m = d ? vector_at(args[3]) : std::nullopt;
        const std::string_view op = d ? args[op_at] : "";
        const std::string_view count = d ? args[op_at + 2] : "";
        const std::string_view element = by_element && d ? args[4] : "0";
        if (!n || !m || args[op_at + 1] != "0" || !(count == "2" || count == "4") ||
            element.size() != 1 || element[0] < '0' || element[0] > '3') {
            unknown(statement.written.v);
            return;
        }
        const bool lanewise = op == "F_ADD" || op == "F_SUB" || op == "F_MUL" || op == "F_DIV" ||
                              op == "F_ABD" || op == "F_MLA" || op == "F_MLS";
        const bool fused = op == "F_MLA" || op == "F_MLS";
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (lane >= static_cast<unsigned>(count[0] - '0')) {
                lanes[*d][lane] = {};
                continue;
            }
            std::vector<std::pair<unsigned, unsigned>> inputs;
            if (lanewise) {
                inputs = {{*n, lane}, {*m, by_element ? element[0] - '0' : lane}};
                if (fused)
                    inputs.push_back({*d, lane});
            }
            result(*d, lane, inputs);
        }
        return;
    }

    // "{ float t = helper(c, ...); vzero(&c->v[d]); c->v[d].f[0] = t; }"
    if (text.starts_with("{ float t = ")) {
        const std::size_t helper_at = 12;
        const std::string_view helper = identifier_at(text, helper_at);
        const std::vector<std::string_view> args = arguments_of(text, helper_at);
        const std::size_t end = text.find("); vzero(&c->v[");
        Cursor tail{end == std::string_view::npos ? "" : text.substr(end + 9)};
        std::optional<unsigned> d;
        if (!args.empty() && args[0] == "c" && tail.take("&") && (d = tail.v())) {
            if (tail.rest == fmt::format("); c->v[{}].f[0] = t; }}", *d)) {
                const std::vector<std::pair<unsigned, unsigned>> inputs =
                    scalar_inputs(helper, args);
                result(*d, 0, inputs);
                for (unsigned lane = 1; lane < 4; ++lane)
                    lanes[*d][lane] = {};
                return;
            }
        }
        unknown(statement.written.v);
        return;
    }

    // A move of a lane: "{ uint64_t t = vget(&c->v[n], size, lane); vzero(&c->v[d]); vset(&c->v[d],
    // size, lane, t); }", with or without the vzero.
    if (moves_a_lane(text, true)) {
        const std::vector<std::string_view> get = arguments_of(text, text.find("vget("));
        const std::vector<std::string_view> set = arguments_of(text, text.find("vset("));
        const std::optional<unsigned> n = vector_at(get[0]), d = vector_at(set[0]);
        const unsigned width = get[1] == "3" ? 2 : 1;
        const unsigned from = static_cast<unsigned>(get[2][0] - '0') * width,
                       to = static_cast<unsigned>(set[2][0] - '0') * width;
        if (!n || !d || get[2].size() != 1 || set[2].size() != 1 || from + width > 4 ||
            to + width > 4) {
            unknown(statement.written.v);
            return;
        }
        if (text.contains("vzero("))
            lanes[*d].fill({});
        for (unsigned i = 0; i < width; ++i)
            lanes[*d][to + i] = before[*n][from + i];
        return;
    }

    // Anything else gives a register a value that the run did not make only where it gives all of
    // it, from no vector register.
    Uses uses;
    (void)examine(text, uses);
    const bool operation = is_nan_operation(text);
    for (unsigned reg = 0; reg < 32; ++reg) {
        if (!statement.written.v[reg])
            continue;
        const bool whole = text.contains(fmt::format("vzero(&c->v[{}])", reg)) ||
                           text.contains(fmt::format("c->v[{}] = ", reg));
        if (whole && uses.read_v.none() && !operation)
            lanes[reg].fill({});
        else
            lanes[reg].fill({.holds = RunLane::Holds::unknown});
    }
}

// The condition of a run's test.
std::string run_condition(const std::vector<Statement>& statements, const Run& run) {
    std::vector<unsigned> tested;
    for (unsigned i = 0; i < 32; ++i) {
        if (run.tested.v[i])
            tested.push_back(i);
    }
    const auto whole = [](const std::vector<unsigned>& registers) {
        std::vector<std::string> lanes;
        for (const unsigned i : registers)
            lanes.push_back(fmt::format("run_nan_lanes(&c->v[{}])", i));
        return fmt::format("run_has_nan({})", fmt::join(lanes, " | "));
    };
    if (run.doubles)
        return whole(tested);
    RunLanes lanes{};
    for (std::size_t i = run.first; i <= run.last; ++i)
        follow_lanes(lanes, statements[i], i);

    std::vector<unsigned> kept = tested;
    for (const unsigned reg : tested) {
        const auto made_a_nan_elsewhere = [&](std::size_t result) {
            return std::ranges::any_of(kept, [&](unsigned other) {
                return other != reg && std::ranges::any_of(lanes[other], [&](const RunLane& lane) {
                           return lane.makes.contains(result);
                       });
            });
        };
        const bool covered = std::ranges::all_of(lanes[reg], [&](const RunLane& lane) {
            return lane.holds == RunLane::Holds::nothing ||
                   (lane.holds == RunLane::Holds::result && made_a_nan_elsewhere(lane.result));
        });
        if (covered)
            std::erase(kept, reg);
    }
    if (kept.empty())
        return whole(tested);
    std::vector<std::pair<unsigned, unsigned>> left;
    for (const unsigned reg : kept) {
        for (unsigned lane = 0; lane < 4; ++lane) {
            if (lanes[reg][lane].holds != RunLane::Holds::nothing)
                left.emplace_back(reg, lane);
        }
    }
    if (left.size() == 1)
        return fmt::format("run_single_nan(c->v[{}].f[{}])", left[0].first, left[0].second);
    return whole(kept);
}

// The text of a run's statement that leaves NaN results as the host makes them.
std::string with_host_nans(std::string text) {
    for (const std::string_view helper : nan_helpers)
        text =
            replace_all(text, fmt::format("{}(c,", helper), fmt::format("{}(KS_HOST_NAN,", helper));
    return text;
}

// Keeps and puts back what a run writes, in locals of the function, so that it can run again.
std::string keep_or_restore(const Registers& written, bool keep) {
    std::string text;
    const auto copy = [&](std::string_view local, std::string_view field) {
        text += keep ? fmt::format("{} = c->{}; ", local, field)
                     : fmt::format("c->{} = {}; ", field, local);
    };
    for (unsigned i = 0; i < 32; ++i) {
        if (written.x[i])
            copy(fmt::format("k_kept_x[{}]", i), fmt::format("x[{}]", i));
        if (written.v[i])
            copy(fmt::format("k_kept_v[{}]", i), fmt::format("v[{}]", i));
    }
    if (written.flags) {
        copy("k_kept_result", "result");
        copy("k_kept_C", "C");
        copy("k_kept_order", "order");
    }
    return text;
}

// The test at a run's end, and the run again under the guest's rule.
std::string run_test(const std::vector<Statement>& statements, const Run& run) {
    std::string again;
    for (std::size_t i = run.first; i <= run.last; ++i)
        again += name_home_fields(statements[i].text) + " ";
    return fmt::format(" if (__builtin_expect({}, 0)) {{ {}{}}}", run_condition(statements, run),
                       keep_or_restore(run.written, false), again);
}

// Store-releases whose order with a later load-acquire a compare-and-exchange keeps.
//
// A store-release (STLR) may not pass a later load-acquire (LDAR, LDAXR). The host keeps stores in
// order and lets a later load pass only a store that still waits in its store buffer, so the
// runtime's store-release is an exchange, a locked instruction, and costs as much as the atomic
// operation that it mostly comes with. A locked instruction empties the store buffer too. Where
// the release is followed by an exclusive retry loop (a load-exclusive, arithmetic on registers, a
// store-exclusive to the same address and a branch back while it failed), the loop's
// compare-and-exchange orders it: its load-exclusive may be done early, but the loop is left only
// after a compare-and-exchange found memory as that load saw it, which is what the guest would see
// had the load been done there, after the store; and nothing the loop computed from an earlier
// pass's load survives into the pass that leaves. Such a release becomes a plain store that sets
// `k_unfenced`, the loop's way out clears it, and every statement that loads in order, takes the
// monitor otherwise or lets anything else run (a call, a return, a host call, a trap, a computed
// jump) first fences while it is set.
struct ExclusiveLoop {
    std::size_t load, branch;  // statements
};

// "c->x[d] = expression;" on general registers alone, or a store-exclusive's status: the register
// it gives and those it reads.
struct Assignment {
    unsigned given;
    std::bitset<32> read;
};

std::optional<Assignment> register_assignment(std::string_view text, bool status) {
    Cursor cursor{text};
    const std::optional<unsigned> given = cursor.x();
    if (!given || !cursor.take(" = ") || !text.ends_with(";"))
        return std::nullopt;
    const std::string_view expression = cursor.rest;
    if (status && !expression.starts_with("(uint32_t)(stx"))
        return std::nullopt;
    Uses uses;
    if (examine(text, uses) != Kind::plain || uses.written.x.count() != 1 || uses.written.v.any() ||
        uses.used.v.any() || uses.used.flags || uses.used.fpcr)
        return std::nullopt;
    for (const std::string_view word : {"rd", "wr", "ex_", "goto", "return", "{", "?"}) {
        if (expression.contains(word))
            return std::nullopt;
    }
    Assignment assignment{.given = *given};
    const Scanner scanner{expression};
    for (const std::size_t at : scanner.find_all("c")) {
        Cursor read{expression.substr(at)};
        if (const std::optional<unsigned> index = read.x())
            assignment.read.set(*index);
        else if (!(status && one_of(scanner.callee_at(at), monitor_helpers)))
            return std::nullopt;
    }
    return assignment;
}

// The loop that a load-exclusive at `load` starts, when it is of the form above.
std::optional<ExclusiveLoop> exclusive_loop(
    const std::vector<Statement>& statements, std::size_t load,
    const std::set<std::string_view, std::less<>>& targets) {
    constexpr std::size_t longest = 8;  // statements between the load and the store
    Cursor cursor{statements[load].text};
    std::optional<unsigned> base;
    if (!cursor.take("{ uint64_t a = ") || !(base = cursor.x()) ||
        !cursor.take("; c->ex_addr = a; c->ex_val = rd") || cursor.digits().empty() ||
        !cursor.take("(a); "))
        return std::nullopt;
    std::bitset<32> given;
    if (!cursor.take("}")) {
        const std::optional<unsigned> loaded = cursor.x();
        if (!loaded || !cursor.take(" = (uint64_t)(c->ex_val); }"))
            return std::nullopt;
        given.set(*loaded);
    }
    if (!cursor.rest.empty())
        return std::nullopt;

    std::vector<Assignment> steps;  // after the load, to the store-exclusive and past it
    std::optional<unsigned> status;
    std::size_t i = load + 1;
    for (; i < statements.size() && steps.size() <= longest + 2; ++i) {
        const Statement& statement = statements[i];
        if (statement.kept ||
            targets.contains(
                std::string_view(statement.label).substr(0, statement.label.size() - 2)))
            return std::nullopt;
        if (!status && statement.text.contains("stx")) {
            Cursor store{statement.text};
            const std::optional<Assignment> step = register_assignment(statement.text, true);
            if (!step || !store.take(fmt::format("c->x[{}] = (uint32_t)(stx", step->given)) ||
                store.digits().empty() || !store.take("(c, ") || store.x() != base)
                return std::nullopt;
            status = step->given;
            steps.push_back(*step);
            continue;
        }
        if (status && statement.text.starts_with("if ("))
            break;
        const std::optional<Assignment> step = register_assignment(statement.text, false);
        if (!step)
            return std::nullopt;
        steps.push_back(*step);
    }
    if (!status || i == statements.size())
        return std::nullopt;

    // The branch back is taken whenever the store failed: on its status, or on the status or'ed
    // with another register by the one statement between them.
    Cursor branch{statements[i].text};
    const bool wide = !branch.take("if ((uint32_t)");
    if (wide && !branch.take("if ("))
        return std::nullopt;
    const std::optional<unsigned> tested = branch.x();
    const std::string_view back =
        std::string_view(statements[load].label).substr(0, statements[load].label.size() - 2);
    if (!tested || branch.rest != fmt::format(" != 0) goto {};", back))
        return std::nullopt;
    const std::size_t after_store =
        static_cast<std::size_t>(std::ranges::find(steps, *status, &Assignment::given) -
                                 steps.begin()) +
        1;
    if (after_store == steps.size() + 1 || steps.size() - after_store > 1)
        return std::nullopt;
    if (steps.size() - after_store == 1) {
        const std::string plain =
            replace_all(replace_all(statements[i - 1].text, "(uint32_t)", ""), "(uint64_t)", "");
        Cursor merge{plain};
        std::optional<unsigned> given_by_merge, left, right;
        if (!(given_by_merge = merge.x()) || !merge.take(" = (") || !(left = merge.x()) ||
            !merge.take(" | ") || !(right = merge.x()) || merge.rest != ");" ||
            given_by_merge != tested || (left != status && right != status))
            return std::nullopt;
    } else if (*tested != *status) {
        return std::nullopt;
    }

    // Each pass computes from its own load: what the loop reads of what it gives, it gave before.
    std::bitset<32> loop_given = given;
    for (const Assignment& step : steps)
        loop_given.set(step.given);
    if (loop_given.test(*base))
        return std::nullopt;
    for (const Assignment& step : steps) {
        if ((step.read & loop_given & ~given).any())
            return std::nullopt;
        given.set(step.given);
    }
    return ExclusiveLoop{.load = load, .branch = i};
}

// Whether the statement may load in order, take the monitor or let other code run, so that a store
// left unfenced must be fenced before it.
bool needs_order(const Statement& statement) {
    constexpr std::string_view words[] = {"_acquire(", "ex_",    "fence_", "return",    "call_",
                                          "guest_",    "k_home", "jt",     "L_dispatch"};
    const std::string_view text = statement.text;
    if (statement.kept || statement.kind == Kind::escaping ||
        std::ranges::any_of(words, [&](std::string_view word) { return text.contains(word); }))
        return true;
    // A lifted function, its twin or its body: "f_", "t_" or "u_" and the guest address.
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
        if ((i == 0 || !is_identifier_char(text[i - 1])) &&
            std::string_view("ftu").contains(text[i]) && text[i + 1] == '_' &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return true;
    }
    return false;
}

// What the rewriting does for the order of store-releases, statement by statement.
struct ReleaseOrder {
    std::vector<bool> unfenced;  // a store-release that becomes a plain store
    std::vector<bool> fenced;    // fences first while a store is left unfenced
    std::vector<bool> clears;    // an exclusive loop's branch back, whose way on orders the store

    bool any() const { return std::ranges::find(unfenced, true) != unfenced.end(); }
};

ReleaseOrder release_order(const std::vector<Statement>& statements,
                           const std::vector<std::string_view>& head) {
    const std::size_t count = statements.size();
    ReleaseOrder order{.unfenced = std::vector<bool>(count),
                       .fenced = std::vector<bool>(count),
                       .clears = std::vector<bool>(count)};
    std::set<std::string_view, std::less<>> targets;
    std::map<std::string_view, std::size_t, std::less<>> labels;
    for (const std::string_view line : head) {
        for (const std::string_view target : branch_targets(line))
            targets.insert(target);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Statement& statement = statements[i];
        if (statement.kept || statement.text.starts_with("L_dispatch:"))
            return order;  // a computed jump can reach every statement
        for (const std::string_view target : branch_targets(statement.text))
            targets.insert(target);
        if (statement.label.starts_with("L_"))
            labels.emplace(std::string_view(statement.label).substr(0, statement.label.size() - 2),
                           i);
    }

    std::vector<bool> starts_loop(count), in_loop(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!statements[i].text.contains("c->ex_addr = a;"))
            continue;
        if (const std::optional<ExclusiveLoop> loop = exclusive_loop(statements, i, targets)) {
            starts_loop[i] = true;
            for (std::size_t j = loop->load; j <= loop->branch; ++j)
                in_loop[j] = true;
            order.clears[loop->branch] = true;
        }
    }
    // A store-release is left unfenced where a way from it that nothing on it must be ordered with
    // comes to an exclusive loop: the others fence where they need it.
    for (std::size_t release = 0; release < count; ++release) {
        const std::string_view text = statements[release].text;
        if (!(text.starts_with("wr") && text.contains("_release(")) || in_loop[release])
            continue;
        std::vector<bool> seen(count);
        std::vector<std::size_t> ways{release};
        while (!ways.empty() && !order.unfenced[release]) {
            const std::size_t at = ways.back();
            ways.pop_back();
            const auto go = [&](std::size_t to) {
                if (to < count && !seen[to]) {
                    seen[to] = true;
                    ways.push_back(to);
                }
            };
            if (at != release && starts_loop[at]) {
                order.unfenced[release] = true;
            } else if (at == release || !needs_order(statements[at])) {
                if (falls_through(statements[at].text))
                    go(at + 1);
                for (const std::string_view target : branch_targets(statements[at].text)) {
                    if (const auto found = labels.find(target); found != labels.end())
                        go(found->second);
                }
            }
        }
    }
    if (!order.any())
        return {.unfenced = std::move(order.unfenced),
                .fenced = std::move(order.fenced),
                .clears = std::vector<bool>(count)};
    for (std::size_t i = 0; i < count; ++i)
        order.fenced[i] = !in_loop[i] && needs_order(statements[i]);
    return order;
}

// The statement as it orders a store-release.
std::string with_release_order(std::string text, const ReleaseOrder& order, std::size_t i) {
    if (order.unfenced[i])
        text = replace_all(text, "_release(", "_unfenced_release(") + " k_unfenced = 1;";
    if (order.fenced[i])
        text.insert(std::min(text.find_first_not_of(' '), text.size()),
                    "if (k_unfenced) { fence_full(); k_unfenced = 0; } ");
    if (order.clears[i])
        text += " k_unfenced = 0;";
    return text;
}

// Whether the statement with this label comes after statement `i`.
bool labels_after(const std::vector<Statement>& statements, std::size_t i, std::string_view label) {
    for (std::size_t later = i + 1; later < statements.size(); ++later) {
        if (statements[later].label.starts_with(label) &&
            statements[later].label.size() == label.size() + 2)
            return true;
    }
    return false;
}

// `twins`, in a file with twins: the function calls them, and may be one itself.
std::optional<std::string> rewrite_function(const Function& function,
                                            const TwinUse* twins = nullptr) {
    const std::vector<std::string_view>& lines = function.lines;
    if (lines.size() < 3 || !lines[1].starts_with("  c->fn = 0x"))
        return std::nullopt;

    Uses uses;
    std::vector<Statement> statements;
    std::size_t first_statement = 2;
    while (first_statement < lines.size() - 1 && is_head_line(lines[first_statement]))
        ++first_statement;
    bool in_dispatch = false;
    for (std::size_t i = first_statement; i < lines.size() - 1; ++i) {
        std::string_view line = lines[i];
        if (line.starts_with("L_dispatch: switch (jt) {") ||
            (in_dispatch && line.starts_with("  case 0x"))) {
            in_dispatch = true;
            statements.push_back({.text = std::string(line), .kept = true});
            continue;
        }
        Statement statement;
        if (line.starts_with("L_")) {
            const std::size_t colon = line.find(": ");
            if (colon == std::string_view::npos)
                return std::nullopt;
            statement.label = std::string(line.substr(0, colon + 2));
            line.remove_prefix(colon + 2);
        } else if (in_dispatch && line.starts_with("  default: ")) {
            statement.label = "  default: ";
            line.remove_prefix(statement.label.size());
            if (!line.ends_with(" }"))
                return std::nullopt;
            line.remove_suffix(2);
        }
        Uses own;
        const std::optional<Kind> kind = examine(line, own);
        if (!kind)
            return std::nullopt;
        uses.used |= own.used;
        statement.text = std::string(line);
        statement.kind = *kind;
        statement.written = own.written;
        if (const std::optional<std::string_view> callee = direct_call_of(line);
            callee && twins && twins->plan.has_twin(*callee))
            statement.twin_called = std::string(*callee);
        statements.push_back(std::move(statement));
    }

    // A function that calls a twin passes it every carried register and takes x0 back; one that
    // is no twin itself loads them on entry as its own.
    const bool is_twin = twins && twins->is_twin;
    const bool calls_twins = std::ranges::any_of(
        statements, [](const Statement& statement) { return !statement.twin_called.empty(); });
    const Registers carried = is_twin || calls_twins ? carried_by(twins->plan) : Registers{};
    Registers loaded = uses.used;
    if (calls_twins)
        loaded.x.set(0);
    if (!is_twin)
        loaded |= carried;
    uses.used = loaded;
    uses.used |= carried;
    Registers held_after_twin_call;
    if (calls_twins)
        held_after_twin_call = returned_by(twins->plan);
    const Copies copies(uses.used);
    const Changes changes =
        find_changes(statements, is_twin ? carried : Registers{}, held_after_twin_call);
    const std::vector<Run> runs =
        find_runs(statements, {lines.begin() + 2, lines.begin() + first_statement});
    const ReleaseOrder release =
        release_order(statements, {lines.begin() + 2, lines.begin() + first_statement});
    std::map<std::string, std::string, std::less<>> entry_copies;  // by label
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (!(changes.on_entry[i] == Registers{}))
            entry_copies[statements[i].label.substr(0, statements[i].label.size() - 2)] =
                copies.out(Sync::all, changes.on_entry[i]);
    }
    std::string text;
    for (std::size_t i = 0; i < first_statement; ++i) {
        text.append(lines[i]).append("\n");
        if (i == 1)
            text += fmt::format("  Ctx *const k_home = c; Ctx k_local; c = &k_local; {}{}\n",
                                Copies(is_twin ? without(loaded, carried) : loaded).in(Sync::all),
                                is_twin ? twins->plan.arguments_in() : "");
        if (i == 1 && release.any())
            text += "  int k_unfenced = 0;\n";
        if (i == 1 && !runs.empty())
            text +=
                "  uint64_t k_kept_x[32]; V128 k_kept_v[32]; int64_t k_kept_result; uint8_t "
                "k_kept_C, k_kept_order;\n";
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& statement = statements[i];
        if (statement.kept) {
            text += statement.text + "\n";
            continue;
        }
        Registers changed_here = changes.before[i];
        std::string named = with_release_order(name_home_fields(statement.text), release, i);
        const auto run = std::ranges::find_if(
            runs, [&](const Run& run) { return run.first <= i && i <= run.last; });
        std::string line;
        if (run != runs.end()) {
            if (i == run->first)
                line += keep_or_restore(run->written, true);
            named = with_host_nans(named);
        }
        if (statement.kind == Kind::escaping) {
            line += rewrite_escaping(named, copies, changed_here, is_twin);
        } else {
            changed_here |= statement.written;
            for (const auto& [label, entry] : entry_copies) {
                if (labels_after(statements, i, label))
                    named = replace_all(named, fmt::format("goto {};", label),
                                        fmt::format("{{ {}goto {}; }}", entry, label));
            }
            line += rewrite_plain(named, copies, changed_here, twins);
        }
        if (statement.label == "  default: ")
            line += " }";
        if (run != runs.end() && i == run->last)
            line += run_test(statements, *run);
        if (i + 1 < statements.size() && falls_through(statement.text) &&
            !(changes.on_entry[i + 1] == Registers{}))
            line += " " + copies.out(Sync::all, changes.on_entry[i + 1]);
        text += statement.label;
        text += statement.kind == Kind::escaping ? line : on_local_copy(line);
        text += "\n";
    }
    text.append(lines.back());
    return text;
}

bool opens_function(std::string_view line) {
    return line.starts_with("void ") && line.ends_with(") {") &&
           (line.contains("(Ctx *c)") || line.contains("(Ctx *c, uint64_t rp)"));
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A lifted function of the file, by its lines.
struct FunctionLines {
    std::size_t first, last;
};

}  // namespace

Rewritten with_register_locals(std::string_view chunk, const RewriteOptions& options) {
    Rewritten result;
    const std::vector<std::string_view> lines = lines_of(chunk);
    std::vector<FunctionLines> places;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!opens_function(lines[i]))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && lines[end] != "}")
            ++end;
        if (end == lines.size())
            break;
        places.push_back({i, end});
        i = end;
    }
    std::vector<std::vector<std::string_view>> functions;
    std::vector<std::optional<std::string>> texts;
    std::vector<bool> rewritable;
    for (const FunctionLines& place : places) {
        functions.emplace_back(lines.begin() + place.first, lines.begin() + place.last + 1);
        texts.push_back(rewrite_function({.lines = functions.back()}));
        rewritable.push_back(texts.back().has_value());
    }
    const TwinPlan twins = options.twins ? TwinPlan(functions, rewritable) : TwinPlan();
    std::optional<std::size_t> first_twin;  // the first function that may name a twin
    for (std::size_t f = 0; f < functions.size() && !twins.empty(); ++f) {
        const std::string_view heading = functions[f].front();
        const std::string_view name = heading.substr(5, heading.find('(') - 5);
        if (!twins.has_twin(name)) {
            // It may call twins.
            if (texts[f]) {
                const TwinUse use{.plan = twins};
                texts[f] = rewrite_function({.lines = functions[f]}, &use);
                first_twin = first_twin.value_or(f);
            }
            continue;
        }
        const TwinUse use{.plan = twins, .is_twin = true, .name = name};
        std::string text = *rewrite_function({.lines = functions[f]}, &use);
        text.replace(0, text.find('\n'), twins.heading(heading));
        texts[f] = text + "\n" + twins.entry_function(name);
        first_twin = first_twin.value_or(f);
    }

    std::size_t next = 0;  // of the places
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (next == places.size() || places[next].first != i) {
            result.text.append(lines[i]).append(i + 1 < lines.size() ? "\n" : "");
            continue;
        }
        if (first_twin == next)
            result.text += twins.preamble();
        if (texts[next]) {
            result.text += *texts[next];
            ++result.functions;
        } else {
            for (std::size_t line = i; line <= places[next].last; ++line)
                result.text.append(lines[line]).append(line < places[next].last ? "\n" : "");
            ++result.left;
        }
        i = places[next].last;
        ++next;
        result.text += i + 1 < lines.size() ? "\n" : "";
    }
    // The runtime's headers then reach guest memory without the origin that keeps guest accesses
    // apart from a context in memory.
    if (result.functions > 0)
        result.text.insert(0, "#define KS_REGISTER_LOCALS 1\n");
    return result;
}

}  // namespace ks::compile::locals
