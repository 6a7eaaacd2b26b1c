// Twins: the lifted functions of a file that reach one another through branches and computed
// jumps (a threaded interpreter's handlers), or in a file without such, those that the file's
// functions call directly, get a second body, `t_` and the address, which takes the guest registers
// that the most of them name as arguments in host registers and gives x0 back as its result. A
// branch or a computed jump from one twin to another is a tail call that passes those registers on
// as they are, and a call (BL) of a twin from a function of the file passes them and takes x0 back,
// rather than writing them back to the context for the next function to load again.
//
// A twin is declared `preserve_none` (x86-64 Linux, the only target that gets twins): it saves no
// host register, and takes ten guest registers besides the context in host registers (with eleven,
// clang 19 runs out of registers in the twins). Only twins, the functions of the same file and the
// `f_` function of the same address call it, never the host: the `f_` function keeps the C calling
// convention and stays the entry of everyone else (other files, the function table, threads, fibers
// and callbacks). It loads the carried registers from the context and calls the twin.
//
// A twin treats the carried registers as changed since its entry, since the context's copy of them
// may be older: at every place where something can look at the context (calls that are not calls
// of twins, traps, host calls, helpers that take the context, computed jumps to targets that no
// twin of the file starts at) they are written back as every other register is. The context is
// therefore exact at every trap, host call and call of a function that is no twin as without twins.
//
// At a twin's return, x0 is its result, and the carried registers that its caller keeps across the
// call (`kept`: of x19 to x29, the stack pointer and the link register) are written back only where
// the `f_` function called it: a caller that is lifted keeps its own x19 to x29 and stack pointer
// across any call, and x30 is the return address that the caller set, since a lifted return goes on
// after the call that made it. The context that a twin takes has its lowest bit set where the `f_`
// function called it (contexts are aligned); a tail call passes it on as it came, and a call from a
// function of the file passes it clear. There the twin writes back the kept registers that it, a
// twin that it calls or a twin that can return for it (one joined to it by branches, or any of a
// threaded loop) names: the others they only pass on, so that what the context holds of them is
// still what the `f_` function found. The context is therefore exact when the `f_`
// function returns, as without twins, whatever the function did. Functions that a guest exception
// can enter at a landing pad, and those large enough to be left unoptimised, get no twin.
#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ks::compile::locals {

// In a twin: whether the `f_` function called it.
constexpr std::string_view called_from_entry = "((uintptr_t)k_tagged & 1)";

// A function longer than this (lines between its heading and its closing brace) gets no twin: the
// compile step may leave it unoptimised, and it declares only the `f_` function so.
constexpr std::size_t twin_line_limit = 312;

// The twins of one file and the registers that they carry.
class TwinPlan {
public:
    // `functions` are the lines of each lifted function of the file, from its heading to its
    // closing brace; `rewritable` tells which of them the rewriting into locals knows.
    TwinPlan(const std::vector<std::vector<std::string_view>>& functions,
             const std::vector<bool>& rewritable);
    TwinPlan() = default;  // none

    bool empty() const { return twins_.empty(); }
    bool has_twin(std::string_view f_name) const;
    std::bitset<32> carried() const { return carried_; }
    // The carried registers that a twin's caller keeps across the call and its return leaves as
    // they are in the context.
    std::bitset<32> kept() const;
    // The kept registers that the twin of `f_name`, a twin that it calls or one that can return for
    // it names.
    std::bitset<32> changes_kept(std::string_view f_name) const;

    // The declarations and the table of the file's twins, ahead of its first function.
    std::string preamble() const;
    // The heading of the twin of the function with this heading, and the line that names its
    // context `c`.
    std::string heading(std::string_view f_heading) const;
    // The `f_` function that enters the twin of that name.
    std::string entry_function(std::string_view f_name) const;
    // What a twin's local copy takes from its arguments on entry.
    std::string arguments_in() const;
    // A branch to the function `f_name`, which has a twin: the tail call.
    std::string jump_to(std::string_view f_name) const;
    // A call of the function `f_name`, which has a twin, from a function of the file.
    std::string call_of(std::string_view f_name) const;
    // A computed jump to `jt`: the tail call where a twin that computed jumps reach starts there;
    // the statement goes on after it otherwise.
    std::string computed_jump() const;

private:
    std::string arguments_out(std::string_view context) const;

    std::set<std::string, std::less<>> twins_;  // "f_" names
    std::map<std::string, std::bitset<32>, std::less<>> changes_kept_;
    std::vector<unsigned long long> addresses_;
    // Those of the twins that computed jumps reach: a computed jump to another twin's start goes
    // through the host's call, and so to its `f_` function.
    std::vector<unsigned long long> table_addresses_;
    std::bitset<32> carried_;
    std::size_t table_size_ = 0;
    unsigned table_shift_ = 2;
};

// The address of a lifted function's name ("f_7100000104"), if it is one.
std::optional<unsigned long long> function_address(std::string_view name);

// The function that a statement calls with BL, "c->x[30] = 0x7100000108ULL; f_7100000104(c);", if
// the statement is such a call.
std::optional<std::string_view> direct_call_of(std::string_view statement);

}  // namespace ks::compile::locals
