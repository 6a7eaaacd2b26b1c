#include "compile/locals/twins.h"

#include <algorithm>
#include <array>
#include <bit>

#include <fmt/format.h>

namespace ks::compile::locals {
namespace {

// Besides the context, the guest registers that a twin takes in host registers.
constexpr std::size_t carried_count = 10;

// The largest table of a file's twins: a file holds 48 KiB of guest code, 12,288 instructions.
constexpr std::size_t largest_table = 1 << 14;

constexpr std::string_view dispatch_line = "L_dispatch: switch (jt) {";
constexpr std::string_view tail = "(c); return;";

bool is_identifier_char(char c) {
    return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "f_7100000104" of "void f_7100000104(Ctx *c) {", if the heading is of a plain function.
std::optional<std::string_view> plain_function_name(std::string_view heading) {
    constexpr std::string_view before = "void ", after = "(Ctx *c) {";
    if (!heading.starts_with(before) || !heading.ends_with(after))
        return std::nullopt;
    const std::string_view name =
        heading.substr(before.size(), heading.size() - before.size() - after.size());
    if (!function_address(name))
        return std::nullopt;
    return name;
}

// The functions that a line branches to: "{ f_7100000104(c); return; }", or the fall-through
// "  f_7100000104(c); return;".
std::vector<std::string_view> branches_of(std::string_view line) {
    std::vector<std::string_view> targets;
    for (std::size_t at = line.find(tail); at != std::string_view::npos;
         at = line.find(tail, at + 1)) {
        std::size_t begin = at;
        while (begin > 0 && is_identifier_char(line[begin - 1]))
            --begin;
        const std::string_view name = line.substr(begin, at - begin);
        if (function_address(name))
            targets.push_back(name);
    }
    return targets;
}

// Which general registers the lines name.
void name_registers(std::string_view line, std::bitset<32>& named_here) {
    constexpr std::string_view named = "c->x[";
    for (std::size_t at = line.find(named); at != std::string_view::npos;
         at = line.find(named, at + 1)) {
        if (at > 0 && is_identifier_char(line[at - 1]))
            continue;
        unsigned index = 0;
        std::size_t i = at + named.size();
        const std::size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9')
            index = index * 10 + static_cast<unsigned>(line[i++] - '0');
        if (i > digits && i < line.size() && line[i] == ']' && index < 32)
            named_here.set(index);
    }
}

struct Candidate {
    std::string_view name;
    const std::vector<std::string_view>* lines;
    bool dispatch = false;
    std::vector<std::string_view> branches, calls;
    std::bitset<32> named;
};

// Of x19 to x29, the stack pointer and the link register: what the caller of a twin keeps.
constexpr unsigned first_kept = 19, last_kept = 31;

std::vector<std::string> carried_list(const std::bitset<32>& carried, std::string_view form) {
    std::vector<std::string> texts;
    for (unsigned i = 0; i < 32; ++i) {
        if (carried[i])
            texts.push_back(fmt::format(fmt::runtime(form), i));
    }
    return texts;
}

}  // namespace

std::optional<unsigned long long> function_address(std::string_view name) {
    if (!name.starts_with("f_") || name.size() < 3 || name.size() > 18)
        return std::nullopt;
    unsigned long long address = 0;
    for (const char ch : name.substr(2)) {
        const bool digit = ch >= '0' && ch <= '9', letter = ch >= 'a' && ch <= 'f';
        if (!digit && !letter)
            return std::nullopt;
        address = address * 16 + static_cast<unsigned long long>(digit ? ch - '0' : ch - 'a' + 10);
    }
    return address;
}

std::optional<std::string_view> direct_call_of(std::string_view statement) {
    if (statement.starts_with("L_")) {
        const std::size_t colon = statement.find(": ");
        if (colon == std::string_view::npos)
            return std::nullopt;
        statement.remove_prefix(colon + 2);
    }
    constexpr std::string_view link = "c->x[30] = 0x", call_end = "(c);";
    if (!statement.starts_with(link) || !statement.ends_with(call_end))
        return std::nullopt;
    const std::size_t between = statement.find("ULL; ");
    if (between == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = statement.substr(link.size(), between - link.size());
    if (digits.empty() || !std::ranges::all_of(digits, [](char ch) {
            return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
        }))
        return std::nullopt;
    const std::size_t name_at = between + 5;
    const std::string_view name =
        statement.substr(name_at, statement.size() - call_end.size() - name_at);
    if (!function_address(name))
        return std::nullopt;
    return name;
}

// The twins are the functions of the file that hold a computed jump, and those that branch to a
// twin: a threaded interpreter's fetch and dispatch, and the handlers that end with a branch to it;
// in a file that has none, those that a function of the file calls and those that branch to them.
// A function of this kind that is reached otherwise pays only for the `f_` function's call.
TwinPlan::TwinPlan(const std::vector<std::vector<std::string_view>>& functions,
                   const std::vector<bool>& rewritable) {
    std::set<std::string_view, std::less<>> called;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        if (!rewritable[i])
            continue;
        for (const std::string_view line : functions[i]) {
            if (const std::optional<std::string_view> callee = direct_call_of(line))
                called.insert(*callee);
        }
    }
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const std::vector<std::string_view>& lines = functions[i];
        if (!rewritable[i] || lines.size() < 2 || lines.size() - 2 > twin_line_limit)
            continue;
        const std::optional<std::string_view> name = plain_function_name(lines.front());
        if (!name)
            continue;
        Candidate candidate{.name = *name, .lines = &lines};
        for (const std::string_view line : lines) {
            candidate.dispatch |= line == dispatch_line;
            for (const std::string_view target : branches_of(line))
                candidate.branches.push_back(target);
            if (const std::optional<std::string_view> callee = direct_call_of(line))
                candidate.calls.push_back(*callee);
            name_registers(line, candidate.named);
        }
        candidates.push_back(std::move(candidate));
    }

    // First the twins that computed jumps reach, then those that calls reach as well.
    const auto grow = [&](bool calls) {
        for (bool growing = true; growing;) {
            growing = false;
            for (const Candidate& candidate : candidates) {
                if (twins_.contains(candidate.name))
                    continue;
                if (candidate.dispatch || (calls && called.contains(candidate.name)) ||
                    std::ranges::any_of(candidate.branches, [&](std::string_view target) {
                        return target != candidate.name && twins_.contains(target);
                    })) {
                    twins_.emplace(candidate.name);
                    growing = true;
                }
            }
        }
    };
    grow(false);
    const std::set<std::string, std::less<>> jumped_to = twins_;
    // In a file whose functions reach one another through computed jumps, as Lua's loop does, the
    // callees of direct calls get no twins: there a call of a twin, after which the caller keeps
    // none of its values in host registers, cost more than the loads and stores that it saved.
    if (jumped_to.empty())
        grow(true);

    // A carried register saves a load on the way into each twin that reads it, or a store on the
    // way out of each one that writes it: the registers named by the most twins are carried. A
    // twin that only calls reach counts only x0 and the registers that its caller keeps: nothing
    // else is live into a function or out of it at a call but the arguments, and a caller-saved
    // register that is carried goes back to the context at every return of a twin, for its caller
    // to take in again after the call.
    std::array<std::size_t, 32> counts{};
    for (const Candidate& candidate : candidates) {
        if (!twins_.contains(candidate.name))
            continue;
        for (unsigned i = 0; i < 32; ++i)
            counts[i] += candidate.named[i] && (jumped_to.contains(candidate.name) || i == 0 ||
                                                (i >= first_kept && i <= last_kept));
    }
    std::array<unsigned, 32> order{};
    for (unsigned i = 0; i < 32; ++i)
        order[i] = i;
    std::ranges::sort(order, [&](unsigned a, unsigned b) {
        return counts[a] != counts[b] ? counts[a] > counts[b] : a < b;
    });
    for (std::size_t i = 0; i < carried_count && counts[order[i]] > 0; ++i)
        carried_.set(order[i]);
    if (carried_.none()) {
        twins_.clear();
        return;
    }

    // A twin may return for the twins that reached it through tail calls: those joined by branches
    // share what they may change of the kept registers, and so do those that computed jumps reach,
    // which reach one another through the table. Each adds what the twins that it calls may change.
    std::map<std::string_view, std::string_view> group;  // of each twin: one of its group
    const auto group_of = [&](std::string_view name) {
        while (group.at(name) != name)
            name = group.at(name);
        return name;
    };
    for (const Candidate& candidate : candidates) {
        if (twins_.contains(candidate.name))
            group.emplace(candidate.name,
                          jumped_to.contains(candidate.name) ? *jumped_to.begin() : candidate.name);
    }
    for (const Candidate& candidate : candidates) {
        if (!twins_.contains(candidate.name))
            continue;
        for (const std::string_view target : candidate.branches) {
            if (twins_.contains(target))
                group[group_of(target)] = group_of(candidate.name);
        }
    }
    std::map<std::string_view, std::bitset<32>> changes;  // by group
    for (bool growing = true; growing;) {
        growing = false;
        for (const Candidate& candidate : candidates) {
            if (!twins_.contains(candidate.name))
                continue;
            std::bitset<32>& own = changes[group_of(candidate.name)];
            const std::bitset<32> before = own;
            own |= candidate.named & kept();
            for (const std::string_view callee : candidate.calls) {
                if (twins_.contains(callee))
                    own |= changes[group_of(callee)];
            }
            growing |= own != before;
        }
    }
    for (const std::string& name : twins_)
        changes_kept_.emplace(name, changes[group_of(name)]);

    for (const std::string& name : twins_)
        addresses_.push_back(*function_address(name));
    std::ranges::sort(addresses_);
    for (const std::string& name : jumped_to)
        table_addresses_.push_back(*function_address(name));
    std::ranges::sort(table_addresses_);
    if (table_addresses_.empty())
        return;
    // The smallest table in which no two twins share a slot; in the largest, a twin that shares
    // one with an earlier twin is reached through the host's call instead.
    table_size_ = std::bit_ceil(table_addresses_.size() * 2);
    for (; table_size_ < largest_table; table_size_ *= 2) {
        std::set<unsigned long long> slots;
        for (const unsigned long long address : table_addresses_)
            slots.insert((address >> table_shift_) & (table_size_ - 1));
        if (slots.size() == table_addresses_.size())
            break;
    }
}

bool TwinPlan::has_twin(std::string_view f_name) const { return twins_.contains(f_name); }

std::bitset<32> TwinPlan::changes_kept(std::string_view f_name) const {
    const auto found = changes_kept_.find(f_name);
    return found == changes_kept_.end() ? std::bitset<32>() : found->second;
}

std::bitset<32> TwinPlan::kept() const {
    std::bitset<32> kept;
    for (unsigned i = first_kept; i <= last_kept; ++i)
        kept[i] = carried_[i];
    return kept;
}

std::string TwinPlan::preamble() const {
    std::vector<std::string> parameters(carried_.count(), "uint64_t");
    std::string text = fmt::format(
        "#define KS_TWIN __attribute__((preserve_none))\n"
        "typedef uint64_t (*KsTwin)(Ctx *, {0}) KS_TWIN;\n"
        "typedef struct {{ uint64_t address; KsTwin twin; }} KsTwinEntry;\n",
        fmt::join(parameters, ", "));
    for (const unsigned long long address : addresses_)
        text += fmt::format("static uint64_t t_{:x}(Ctx *, {}) KS_TWIN;\n", address,
                            fmt::join(parameters, ", "));
    if (table_addresses_.empty())
        return text;
    // A slot that no twin fills holds another twin, whose address no other target has.
    std::vector<unsigned long long> slots(table_size_, table_addresses_.front());
    for (auto address = table_addresses_.rbegin(); address != table_addresses_.rend(); ++address)
        slots[(*address >> table_shift_) & (table_size_ - 1)] = *address;
    std::vector<std::string> rows;
    for (const unsigned long long address : slots)
        rows.push_back(fmt::format("{{0x{0:x}ULL, t_{0:x}}}", address));
    text += fmt::format("static const KsTwinEntry k_twins[{}] = {{{}}};\n", table_size_,
                        fmt::join(rows, ", "));
    return text;
}

std::string TwinPlan::heading(std::string_view f_heading) const {
    const std::string_view name = *plain_function_name(f_heading);
    return fmt::format(
        "static KS_TWIN uint64_t t_{}(Ctx *k_tagged, {}) {{\n  Ctx *c = (Ctx "
        "*)((uintptr_t)k_tagged & ~(uintptr_t)1);",
        name.substr(2), fmt::join(carried_list(carried_, "uint64_t k_x{}"), ", "));
}

std::string TwinPlan::entry_function(std::string_view f_name) const {
    return fmt::format("void {}(Ctx *c) {{ c->x[0] = t_{}((Ctx *)((uintptr_t)c | 1), {}); }}",
                       f_name, f_name.substr(2),
                       fmt::join(carried_list(carried_, "c->x[{}]"), ", "));
}

std::string TwinPlan::arguments_in() const {
    std::string text;
    for (unsigned i = 0; i < 32; ++i) {
        if (carried_[i])
            text += fmt::format("k_local.x[{0}] = k_x{0}; ", i);
    }
    return text;
}

std::string TwinPlan::arguments_out(std::string_view context) const {
    return fmt::format("{}, {}", context, fmt::join(carried_list(carried_, "k_local.x[{}]"), ", "));
}

std::string TwinPlan::jump_to(std::string_view f_name) const {
    return fmt::format("__attribute__((musttail)) return t_{}({});", f_name.substr(2),
                       arguments_out("k_tagged"));
}

std::string TwinPlan::call_of(std::string_view f_name) const {
    return fmt::format("k_local.x[0] = t_{}({});", f_name.substr(2), arguments_out("k_home"));
}

std::string TwinPlan::computed_jump() const {
    return fmt::format(
        "{{ const KsTwinEntry *k_twin = &k_twins[(jt >> {}) & 0x{:x}]; if (k_twin->address == "
        "jt) __attribute__((musttail)) return k_twin->twin({}); }} ",
        table_shift_, table_size_ - 1, arguments_out("k_tagged"));
}

}  // namespace ks::compile::locals
