// The dispatch of a lifted function with computed jumps, cut to the targets that its jumps can
// reach. The lifter gives such a function a case for each of its instructions, since any of them
// could be a target; a function with thousands of them is more than the compiler can optimise in
// time, and every case is an edge into the middle of its code.
//
// A computed jump is bounded when the straight run of statements before it computes its target as
// a compiler lowers a `switch`: the index checked against a constant (CMP and B.HI), an entry of a
// table at a constant address (ADRP and ADD) loaded by that index, and the target that entry's
// base (an ADR for entries of one or two bytes, which count instructions; the table itself for
// entries of four, which are signed byte offsets) plus the entry. The table's entries are read from
// the image. When every computed jump of a function is bounded, only the cases of their targets
// stay; any other target leaves through the default (`call_indirect`) as an address outside the
// function does, and that traps for an address inside one, so a bound that misses a target stops
// the program rather than run other code. A function with a computed jump of any other form keeps
// every case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ks::compile::locals {

// Raise it with every change that cuts other cases; the compile step's stamps carry it.
constexpr int bounded_dispatch_version = 1;

// The little-endian value of `size` bytes of the image at a guest address, or none outside it.
using ImageReader = std::function<std::optional<std::uint64_t>(std::uint64_t address, int size)>;

struct BoundedDispatch {
    std::string text;
    std::size_t functions = 0;   // whose dispatch was cut
    std::size_t cases_kept = 0;  // in those functions
};

// Changes only the dispatch switches' case lines of the lifted functions in `chunk`.
BoundedDispatch with_bounded_dispatch(std::string_view chunk, const ImageReader& read);

}  // namespace ks::compile::locals
