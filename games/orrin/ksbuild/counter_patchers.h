// Rewrites the step of a listed counter, or the rate of a listed smoothing, into a call of its
// hook, after checking that the code around the site is what the list says.
#pragma once

#include "games/orrin/ksbuild/working_copy.h"

namespace ks::game {

enum class CounterKind {
    integer,  // moves by 1 or 2
    f1,       // a float that moves by 1.0
    f1op,     // the same, named by its addition because two paths join at the store
    f1lin,    // x = a * x + 1.0
    f1step,   // a float that grows by a register
};

struct CounterRow {
    Address function;
    Address store;
    CounterKind kind;
};

// x += k * (target - x)
struct SmoothingRow {
    Address function;
    Address store;
    Address multiply;
    Register rate;  // the vector register that holds k
};

// `slot` tells the f1lin sites apart at run time.
Result<> patch_counter(const Function& function, const CounterRow& row, int slot);

Result<> patch_smoothing(const Function& function, const SmoothingRow& row);

}  // namespace ks::game
