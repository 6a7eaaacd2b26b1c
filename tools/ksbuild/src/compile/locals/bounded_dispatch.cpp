#include "compile/locals/bounded_dispatch.h"

#include <array>
#include <charconv>
#include <regex>
#include <set>
#include <vector>

#include "base/text.h"

namespace ks::compile::locals {
namespace {

using Address = std::uint64_t;

// How far back from a table's load the check of its index is looked for, in statements.
constexpr std::size_t index_check_reach = 16;
constexpr int register_count = 32;

// The texts that the lifter writes for the instructions of a lowered switch. A register's number
// is from 0 to 31, so that it always names an element of `Registers`.
const std::regex constant_form(R"(c->x\[([12]?\d|3[01])\] = \(uint64_t\)\(0x([0-9a-f]+)ULL\);)");
const std::regex add_immediate_form(
    R"(c->x\[([12]?\d|3[01])\] = \(uint64_t\)\(c->x\[([12]?\d|3[01])\] \+ (\d+)ULL\);)");
const std::regex table_load_form(
    R"(\{  uint64_t a = c->x\[([12]?\d|3[01])\] \+ \(+\(uint64_t\)c->x\[([12]?\d|3[01])\]\)( << ([0-3])\))?; )"
    R"(c->x\[([12]?\d|3[01])\] = \(uint64_t\)\((\(int64_t\)\(int32_t\))?rd(8|16|32)\(a\)\);  \})");
const std::regex add_entry_form(
    R"(c->x\[([12]?\d|3[01])\] = \(uint64_t\)\(c->x\[([12]?\d|3[01])\] \+ \(?c->x\[([12]?\d|3[01])\]( << 2\))?\);)");
const std::regex computed_jump_form(R"(\{ jt = c->x\[([12]?\d|3[01])\]; goto L_dispatch; \})");
const std::regex index_check_form(
    R"(\(void\)\(adds(32|64)\(c, (\(uint32_t\))?c->x\[([12]?\d|3[01])\], ~\(uint(32|64)_t\)(\d+)ULL, 1\)\);)");
const std::regex register_write_form(R"(c->x\[([12]?\d|3[01])\] =)");
// Any call that is handed the context, other than of the helpers that only set or read flags.
const std::regex context_call_form(R"(([A-Za-z_0-9]*)\(c[,)])");

// A number that the pattern has matched as digits.
template <std::integral Number>
Number number_of(const std::string& text, int base = 10) {
    return parse_integer<Number>(text, base).value_or(0);
}

// What the straight run before a computed jump knows of a register.
struct Value {
    enum Kind { unknown, constant, entry, target } kind = unknown;
    Address number = 0;  // the constant, or the target's base
    // Of an entry, or of the entry that a target adds.
    Address table = 0;
    int size = 0;
    bool is_signed = false;
    int index = 0;
    int shift = 0;               // of the entry, in the target
    std::size_t load_place = 0;  // the statement that loads the entry
};

struct Statement {
    Address address = 0;
    std::string_view text;
};

using Registers = std::array<Value, register_count>;

// Whether a statement may change registers that the forms above do not show.
bool changes_unseen(const std::string& text) {
    if (text.contains("&c->") || text.contains("jt ="))
        return true;
    for (auto call = std::sregex_iterator(text.begin(), text.end(), context_call_form);
         call != std::sregex_iterator(); ++call) {
        const std::string name = (*call)[1];
        if (name != "adds32" && name != "adds64" && name != "cond")
            return true;
    }
    return false;
}

bool writes_register(const std::string& text, int index) {
    if (changes_unseen(text))
        return true;
    for (auto write = std::sregex_iterator(text.begin(), text.end(), register_write_form);
         write != std::sregex_iterator(); ++write) {
        if (number_of<int>((*write)[1]) == index)
            return true;
    }
    return false;
}

void evaluate(Registers& registers, const std::string& text, std::size_t place) {
    std::smatch m;
    if (std::regex_match(text, m, constant_form)) {
        registers[number_of<int>(m[1])] = {.kind = Value::constant,
                                           .number = number_of<Address>(m[2], 16)};
    } else if (std::regex_match(text, m, add_immediate_form)) {
        const Value from = registers[number_of<int>(m[2])];
        registers[number_of<int>(m[1])] =
            from.kind == Value::constant
                ? Value{.kind = Value::constant, .number = from.number + number_of<Address>(m[3])}
                : Value{};
    } else if (std::regex_match(text, m, table_load_form)) {
        const Value table = registers[number_of<int>(m[1])];
        const int size = number_of<int>(m[7]) / 8;
        const int scale = m[3].matched ? 1 << number_of<int>(m[4]) : 1;
        const bool is_signed = m[6].matched;
        const bool fits =
            table.kind == Value::constant && scale == size && is_signed == (size == 4);
        registers[number_of<int>(m[5])] = fits ? Value{.kind = Value::entry,
                                                       .table = table.number,
                                                       .size = size,
                                                       .is_signed = is_signed,
                                                       .index = number_of<int>(m[2]),
                                                       .load_place = place}
                                               : Value{};
    } else if (std::regex_match(text, m, add_entry_form)) {
        const Value base = registers[number_of<int>(m[2])];
        Value entry = registers[number_of<int>(m[3])];
        entry.shift = m[4].matched ? 2 : 0;
        // Entries of one or two bytes count instructions; those of four are byte offsets.
        const bool fits = base.kind == Value::constant && entry.kind == Value::entry &&
                          (entry.size == 4) == (entry.shift == 0);
        entry.kind = Value::target;
        entry.number = base.number;
        registers[number_of<int>(m[1])] = fits ? entry : Value{};
    } else if (changes_unseen(text)) {
        registers.fill({});
    } else {
        for (auto write = std::sregex_iterator(text.begin(), text.end(), register_write_form);
             write != std::sregex_iterator(); ++write)
            registers[number_of<int>((*write)[1])] = {};
    }
}

std::string zero_extension_of(int index) {
    const std::string x = "c->x[" + std::to_string(index) + "]";
    return x + " = (uint32_t)(0U | (uint32_t)" + x + ");";
}

// The highest index that the check before the load lets through, when one is found.
std::optional<std::uint64_t> checked_bound(const std::vector<Statement>& statements,
                                           const Value& target) {
    const std::size_t first =
        target.load_place > index_check_reach ? target.load_place - index_check_reach : 0;
    for (std::size_t place = target.load_place; place-- > first;) {
        const std::string text(statements[place].text);
        std::smatch m;
        if (std::regex_match(text, m, index_check_form) && number_of<int>(m[3]) == target.index &&
            place + 1 < statements.size() &&
            statements[place + 1].text.starts_with("if (cond(c, 8)) goto L_")) {
            return number_of<std::uint64_t>(m[5]);
        }
        // A move of the register's low half to itself keeps what the check saw.
        const std::string zero_extension = zero_extension_of(target.index);
        if (text != zero_extension && writes_register(text, target.index))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::set<Address>> jump_targets(const Value& target, std::uint64_t bound,
                                              const ImageReader& read) {
    std::set<Address> targets;
    for (std::uint64_t index = 0; index <= bound; ++index) {
        const std::optional<std::uint64_t> entry =
            read(target.table + index * static_cast<Address>(target.size), target.size);
        if (!entry)
            return std::nullopt;
        const Address offset =
            target.is_signed
                ? static_cast<Address>(static_cast<std::int64_t>(static_cast<std::int32_t>(*entry)))
                : *entry;
        targets.insert(target.number + (offset << target.shift));
    }
    return targets;
}

std::optional<Address> label_address(std::string_view text) {
    Address address = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address, 16);
    if (error != std::errc{} || end == text.data())
        return std::nullopt;
    return address;
}

// The lines of one function, between its heading and its closing brace.
class Function {
public:
    explicit Function(std::vector<std::string_view> lines) : lines_(std::move(lines)) {
        bool in_dispatch = false;
        for (std::size_t place = 0; place < lines_.size(); ++place) {
            const std::string_view line = lines_[place];
            if (line.starts_with("L_dispatch: switch (jt) {")) {
                in_dispatch = true;
                continue;
            }
            if (in_dispatch && line.starts_with("  case 0x")) {
                cases_.push_back(place);
                continue;
            }
            in_dispatch = false;
            resumable_ = resumable_ || line.starts_with("  if (rp) switch (rp) {");
            note_entries(line);
            if (line.starts_with("L_") && !line.starts_with("L_dispatch")) {
                const std::size_t colon = line.find(": ");
                if (const std::optional<Address> address = label_address(line.substr(2));
                    address && colon != std::string_view::npos)
                    statements_.push_back({*address, line.substr(colon + 2)});
            }
        }
        if (!statements_.empty())
            entries_.insert(statements_.front().address);
    }

    bool has_dispatch() const { return !cases_.empty(); }

    // The registers that the function's first statements set to constants and no later statement
    // writes: they hold those values wherever the function goes after them. `end` is where those
    // statements end (none is a jump or a target); a function that a landing pad enters has none.
    Registers invariants(std::size_t& end) const {
        Registers registers;
        end = 0;
        if (resumable_)
            return registers;
        for (; end < statements_.size(); ++end) {
            const std::string text(statements_[end].text);
            if ((end != 0 && entries_.contains(statements_[end].address)) ||
                text.contains("goto") || text.contains("return"))
                break;
            evaluate(registers, text, end);
        }
        for (Value& value : registers) {
            if (value.kind != Value::constant)
                value = {};
        }
        for (std::size_t place = end; place < statements_.size(); ++place) {
            const std::string text(statements_[place].text);
            if (std::regex_match(text, computed_jump_form))
                continue;
            if (changes_unseen(text))
                return {};
            for (auto write = std::sregex_iterator(text.begin(), text.end(), register_write_form);
                 write != std::sregex_iterator(); ++write)
                registers[number_of<int>((*write)[1])] = {};
        }
        return registers;
    }

    // The targets of every computed jump, when each one is bounded.
    std::optional<std::set<Address>> reachable(const ImageReader& read) const {
        std::set<Address> targets;
        std::vector<std::pair<Address, Address>> runs;  // (start, jump) of each bounded jump
        std::size_t invariants_end = 0;
        const Registers invariant = invariants(invariants_end);
        bool uses_invariants = false;
        for (std::size_t place = 0; place < statements_.size(); ++place) {
            const std::string_view text = statements_[place].text;
            if (!text.contains("L_dispatch"))
                continue;
            std::smatch m;
            const std::string jump(text);
            if (!std::regex_match(jump, m, computed_jump_form))
                return std::nullopt;
            std::size_t start = place;
            while (start > 0 && !entries_.contains(statements_[start].address))
                --start;
            Registers registers;
            if (start >= invariants_end && invariants_end != 0) {
                registers = invariant;
                uses_invariants = true;
            }
            for (std::size_t at = start; at < place; ++at)
                evaluate(registers, std::string(statements_[at].text), at);
            const Value& target = registers[number_of<int>(m[1])];
            if (target.kind != Value::target)
                return std::nullopt;
            const std::optional<std::uint64_t> bound = checked_bound(statements_, target);
            if (!bound)
                return std::nullopt;
            const std::optional<std::set<Address>> found = jump_targets(target, *bound, read);
            if (!found)
                return std::nullopt;
            targets.insert(found->begin(), found->end());
            runs.emplace_back(statements_[start].address, statements_[place].address);
        }
        // A target inside a run, or among the first statements, would be a way into them that
        // their values do not hold for.
        if (uses_invariants)
            runs.emplace_back(statements_.front().address, statements_[invariants_end - 1].address);
        for (const auto& [start, jump] : runs) {
            if (targets.upper_bound(start) != targets.upper_bound(jump))
                return std::nullopt;
        }
        return targets;
    }

    // Writes the function's lines, with only the cases of `targets` in its dispatch.
    std::size_t write(std::string& out, const std::set<Address>& targets) const {
        std::size_t kept = 0;
        std::size_t next_case = 0;
        for (std::size_t place = 0; place < lines_.size(); ++place) {
            if (next_case < cases_.size() && cases_[next_case] == place) {
                ++next_case;
                const std::optional<Address> address =
                    label_address(lines_[place].substr(std::string_view("  case 0x").size()));
                if (!address || !targets.contains(*address))
                    continue;
                ++kept;
            }
            out.append(lines_[place]).push_back('\n');
        }
        return kept;
    }

    void write_unchanged(std::string& out) const {
        for (const std::string_view line : lines_)
            out.append(line).push_back('\n');
    }

private:
    void note_entries(std::string_view line) {
        for (std::size_t at = line.find("goto L_"); at != std::string_view::npos;
             at = line.find("goto L_", at + 1)) {
            if (const std::optional<Address> address = label_address(line.substr(at + 7)))
                entries_.insert(*address);
        }
    }

    std::vector<std::string_view> lines_;
    std::vector<std::size_t> cases_;  // the dispatch's lines
    std::vector<Statement> statements_;
    std::set<Address> entries_;  // where a goto or the function's start leads
    bool resumable_ = false;     // entered at landing pads as well
};

bool opens_definition(std::string_view line) {
    if (line.starts_with("static "))
        line.remove_prefix(7);
    return line.starts_with("void ") &&
           (line.ends_with("(Ctx *c) {") || line.ends_with("(Ctx *c, uint64_t rp) {"));
}

}  // namespace

BoundedDispatch with_bounded_dispatch(std::string_view chunk, const ImageReader& read) {
    BoundedDispatch result;
    result.text.reserve(chunk.size());
    std::vector<std::string_view> body;
    bool in_function = false;
    std::size_t begin = 0;
    while (begin <= chunk.size()) {
        std::size_t end = chunk.find('\n', begin);
        const bool last = end == std::string_view::npos;
        if (last)
            end = chunk.size();
        const std::string_view line = chunk.substr(begin, end - begin);
        const auto put = [&](std::string_view text) {
            result.text.append(text);
            if (!last)
                result.text.push_back('\n');
        };
        if (in_function && !line.empty() && line.front() == '}') {
            const Function function(std::move(body));
            body = {};
            const std::optional<std::set<Address>> targets =
                function.has_dispatch() ? function.reachable(read) : std::nullopt;
            if (targets) {
                ++result.functions;
                result.cases_kept += function.write(result.text, *targets);
            } else {
                function.write_unchanged(result.text);
            }
            in_function = false;
            put(line);
        } else if (in_function) {
            body.push_back(line);
        } else {
            in_function = opens_definition(line);
            put(line);
        }
        begin = end + 1;
    }
    // A function still open at the end of the text is left as it stands; its last line ends it.
    for (std::size_t place = 0; place < body.size(); ++place) {
        result.text.append(body[place]);
        if (place + 1 < body.size())
            result.text.push_back('\n');
    }
    return result;
}

}  // namespace ks::compile::locals
