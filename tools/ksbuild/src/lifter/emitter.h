// The C text of one guest function: a labelled statement for each instruction, and around them the
// ways in (its entry, its landing pads) and out (falling through, computed jumps).
#pragma once

#include <compare>
#include <string>
#include <vector>

#include "lifter/eh_tables.h"
#include "lifter/image.h"
#include "lifter/translate/translate.h"

namespace ks::lifter::eh {

// What all workers of a lift share, read-only.
struct LiftPlan {
    const Image& image;
    EhTables tables;

    // The entries known before any function is read, ascending. Only they end a function: one that
    // is found later inside another ends where that one does, and its code is lifted in both.
    std::vector<Address> entries;

    bool census = false;  // every counter site reports its store

    FunctionRange extent_of(Address function) const;
};

struct Statement {
    Address address;
    std::string text;
};

struct LiftedRange {
    std::vector<Statement> statements;  // one for each word
    std::size_t untranslated = 0;       // how many of them only report that they were reached
};

// The range must lie in the image's text.
LiftedRange lift_range(const Image& image, const CallEmitter& call, FunctionRange& range);

struct ResumePair {
    Address landing_pad;
    Address function;

    auto operator<=>(const ResumePair&) const = default;
};

struct EmittedFunction {
    std::string text;
    std::size_t instructions = 0;
    std::size_t untranslated = 0;
    std::vector<ResumePair> resume_pairs;
};

// Fails only on a listed frame counter that cannot be patched.
Result<EmittedFunction> emit_function(const LiftPlan& plan, Address entry);

// Adds the functions that this function's text names, all inside the image's text, to `callees`.
// It takes a fraction of the time that writing the text does.
void collect_callees(const LiftPlan& plan, Address entry, std::vector<Address>& callees);

}  // namespace ks::lifter::eh
