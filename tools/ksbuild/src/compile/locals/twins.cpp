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
    std::vector<std::string_view> branches;
};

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

// The twins are the functions of the file that hold a computed jump, and those that branch to a
// twin: a threaded interpreter's fetch and dispatch, and the handlers that end with a branch to
// it. A function of this kind that is reached otherwise pays only for the `f_` function's call.
TwinPlan::TwinPlan(const std::vector<std::vector<std::string_view>>& functions,
                   const std::vector<bool>& rewritable) {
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
        }
        candidates.push_back(std::move(candidate));
    }

    for (bool growing = true; growing;) {
        growing = false;
        for (const Candidate& candidate : candidates) {
            if (twins_.contains(candidate.name))
                continue;
            if (candidate.dispatch ||
                std::ranges::any_of(candidate.branches, [&](std::string_view target) {
                    return target != candidate.name && twins_.contains(target);
                })) {
                twins_.emplace(candidate.name);
                growing = true;
            }
        }
    }

    // A carried register saves a load on the way into each twin that reads it, or a store on the
    // way out of each one that writes it: the registers named by the most twins are carried.
    std::array<std::size_t, 32> counts{};
    for (const Candidate& candidate : candidates) {
        if (!twins_.contains(candidate.name))
            continue;
        std::bitset<32> named_here;
        for (const std::string_view line : *candidate.lines)
            name_registers(line, named_here);
        for (unsigned i = 0; i < 32; ++i)
            counts[i] += named_here[i];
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

    for (const std::string& name : twins_)
        addresses_.push_back(*function_address(name));
    std::ranges::sort(addresses_);
    // The smallest table in which no two twins share a slot; in the largest, a twin that shares
    // one with an earlier twin is reached through the host's call instead.
    table_size_ = std::bit_ceil(addresses_.size() * 2);
    for (; table_size_ < largest_table; table_size_ *= 2) {
        std::set<unsigned long long> slots;
        for (const unsigned long long address : addresses_)
            slots.insert((address >> table_shift_) & (table_size_ - 1));
        if (slots.size() == addresses_.size())
            break;
    }
}

bool TwinPlan::has_twin(std::string_view f_name) const { return twins_.contains(f_name); }

std::string TwinPlan::preamble() const {
    std::vector<std::string> parameters(carried_.count(), "uint64_t");
    std::string text = fmt::format(
        "#define KS_TWIN __attribute__((preserve_none))\n"
        "typedef void (*KsTwin)(Ctx *, {0}) KS_TWIN;\n"
        "typedef struct {{ uint64_t address; KsTwin twin; }} KsTwinEntry;\n",
        fmt::join(parameters, ", "));
    for (const unsigned long long address : addresses_)
        text += fmt::format("static void t_{:x}(Ctx *, {}) KS_TWIN;\n", address,
                            fmt::join(parameters, ", "));
    // A slot that no twin fills holds another twin, whose address no other target has.
    std::vector<unsigned long long> slots(table_size_, addresses_.front());
    for (auto address = addresses_.rbegin(); address != addresses_.rend(); ++address)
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
    std::vector<std::string> parameters;
    for (unsigned i = 0; i < 32; ++i) {
        if (carried_[i])
            parameters.push_back(fmt::format("uint64_t k_x{}", i));
    }
    return fmt::format("static KS_TWIN void t_{}(Ctx *c, {}) {{", name.substr(2),
                       fmt::join(parameters, ", "));
}

std::string TwinPlan::entry_function(std::string_view f_name) const {
    std::vector<std::string> arguments;
    for (unsigned i = 0; i < 32; ++i) {
        if (carried_[i])
            arguments.push_back(fmt::format("c->x[{}]", i));
    }
    return fmt::format("void {}(Ctx *c) {{ t_{}(c, {}); }}", f_name, f_name.substr(2),
                       fmt::join(arguments, ", "));
}

std::string TwinPlan::arguments_in() const {
    std::string text;
    for (unsigned i = 0; i < 32; ++i) {
        if (carried_[i])
            text += fmt::format("k_local.x[{0}] = k_x{0}; ", i);
    }
    return text;
}

std::string TwinPlan::arguments_out() const {
    std::vector<std::string> arguments;
    for (unsigned i = 0; i < 32; ++i) {
        if (carried_[i])
            arguments.push_back(fmt::format("k_local.x[{}]", i));
    }
    return fmt::format("k_home, {}", fmt::join(arguments, ", "));
}

std::string TwinPlan::jump_to(std::string_view f_name) const {
    return fmt::format("__attribute__((musttail)) return t_{}({});", f_name.substr(2),
                       arguments_out());
}

std::string TwinPlan::computed_jump() const {
    return fmt::format(
        "{{ const KsTwinEntry *k_twin = &k_twins[(jt >> {}) & 0x{:x}]; if (k_twin->address == "
        "jt) __attribute__((musttail)) return k_twin->twin({}); }} ",
        table_shift_, table_size_ - 1, arguments_out());
}

}  // namespace ks::compile::locals
