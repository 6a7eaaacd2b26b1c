/*
 * Sorts a called function into one of the Callee kinds by trying an ordered list of rules on all
 * its names. The order settles overlaps, and a function that no rule claims, or that has no name,
 * is lifted.
 */
#include "sdklift/call_rules.h"

#include <algorithm>
#include <functional>

namespace ks::sdklift {
namespace {

// These throw exceptions that the game may catch, so they do not count as abort paths.
constexpr std::string_view throw_functions[] = {
    "_ZNKSt3__121__basic_string_commonILb1EE20__throw_length_errorEv",
    "_ZNKSt3__121__basic_string_commonILb1EE20__throw_out_of_rangeEv",
    "_ZNKSt3__120__vector_base_commonILb1EE20__throw_length_errorEv",
    "_ZNKSt3__120__vector_base_commonILb1EE20__throw_out_of_rangeEv",
};

// Matched anywhere in a name, mangled or not. "__throw_" also matches the throw functions above,
// so host_throw must be tried before trap.
constexpr std::string_view abort_fragments[] = {
    "Abort",          "UnexpectedDefault", "OnAssertionFailure",
    "__assert_fail",  "__cxa_throw",       "__cxa_pure_virtual",
    "_Unwind_Resume", "__throw_",          "terminate",
};

bool is_abort_path(std::string_view name) {
    return name == "exit" || name == "abort" || name == "_Exit" ||
           std::ranges::any_of(abort_fragments, [&](auto part) { return name.contains(part); });
}

}  // namespace

Callee classify_callee(std::span<const std::string> names, bool is_root, const RootList& roots,
                       const NameSet& imports) {
    using Name = std::string_view;

    // The first rule that holds for any of the names decides.
    const std::pair<Callee::Kind, std::function<bool(Name)>> rules[] = {
        {Callee::setjmp, [](Name name) { return name == "_setjmp" || name == "setjmp"; }},
        {Callee::longjmp, [](Name name) { return name == "_longjmp" || name == "longjmp"; }},
        {Callee::host_throw,
         [&](Name name) {
             // A throw function that the game does not import fails here and becomes a trap.
             return std::ranges::count(throw_functions, name) != 0 && imports.contains(name) &&
                    !roots.trap.contains(name);
         }},
        {Callee::trap, [&](Name name) { return is_abort_path(name) || roots.trap.contains(name); }},
        {Callee::host,
         [&](Name name) {
             // Being a root or in roots.lift keeps a function from the host, but not from the trap
             // rule before.
             return !is_root && (imports.contains(name) || roots.cut.contains(name)) &&
                    !roots.lift.contains(name);
         }},
    };
    for (const auto& [kind, holds] : rules) {
        // The rule outranks the order of names: an imported "foo" also named "abort" is a trap.
        // The result views the string in `names`, which must outlive it.
        if (const auto name = std::ranges::find_if(names, holds); name != names.end())
            return {kind, *name};
    }
    return {Callee::lifted};
}

}  // namespace ks::sdklift
