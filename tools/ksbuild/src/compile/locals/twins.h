// Twins: the lifted functions of a file that reach one another through branches and computed
// jumps (a threaded interpreter's handlers) get a second body, `t_` and the address, which takes
// the guest registers that the most of them name as arguments in host registers. A branch or a
// computed jump from one twin to another is a tail call that passes those registers on as they
// are, rather than writing them back to the context for the next function to load again.
//
// A twin is declared `preserve_none` (x86-64 Linux, the only target that gets twins): it saves no
// host register, and takes ten guest registers besides the context in host registers (with eleven,
// clang 19 runs out of registers in the twins). Only twins and the `f_` function of the same
// address call it, never the host: the `f_` function keeps the C calling convention and stays the
// entry of everyone else (other files, the function table, threads, fibers and callbacks). It loads
// the carried registers from the context and calls the twin.
//
// A twin treats the carried registers as changed since its entry, since the context's copy of them
// may be older: at every place where something can look at the context (calls, returns, traps, host
// calls, helpers that take the context, computed jumps to targets that no twin of the file starts
// at) they are written back as every other register is. The context is therefore exact at every
// call, return, trap and host call as without twins. Functions that a guest exception can enter at
// a landing pad, and those large enough to be left unoptimised, get no twin.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ks::compile::locals {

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

    // The declarations and the table of the file's twins, ahead of its first function.
    std::string preamble() const;
    // The heading of the twin of the function with this heading.
    std::string heading(std::string_view f_heading) const;
    // The `f_` function that enters the twin of that name.
    std::string entry_function(std::string_view f_name) const;
    // What a twin's local copy takes from its arguments on entry.
    std::string arguments_in() const;
    // A branch to the function `f_name`, which has a twin: the tail call.
    std::string jump_to(std::string_view f_name) const;
    // A computed jump to `jt`: the tail call where a twin of the file starts there; the statement
    // goes on after it otherwise.
    std::string computed_jump() const;

private:
    std::string arguments_out() const;

    std::set<std::string, std::less<>> twins_;  // "f_" names
    std::vector<unsigned long long> addresses_;
    std::bitset<32> carried_;
    std::size_t table_size_ = 0;
    unsigned table_shift_ = 2;
};

// The address of a lifted function's name ("f_7100000104"), if it is one.
std::optional<unsigned long long> function_address(std::string_view name);

}  // namespace ks::compile::locals
