// The lifted text as the compiler is given it. Within a function, the guest's registers, flags and
// FPCR live in a local copy of the context, which the compiler keeps in host registers; the
// thread's own context is brought up to date only where something can look at it: calls, returns,
// traps, host calls, computed jumps out of the function and every call that is not one of the
// runtime's inlined helpers.
//
// At a call (BL, BLR) and a return (RET) the calling convention leaves x9-x17, v16-v31 and the
// flags dead: they are not written back there, and a caller keeps its own values of them across
// the call. So a caller that relies on a callee leaving such a register alone (as a compiler may
// for the outline atomics, which change only x16 and x17, or with inter-procedural register
// allocation) still finds its value afterwards, and one that does not rely on it never reads it.
// A result comes back in x0 and x1 or in v0 to v3 (a larger one in memory), so at a return (but for
// a twin's, which keeps its own rule) x2-x8 and v4-v7 are not written back either: the caller takes
// them in again after the call as it did, and finds them as they were before the call or as a call
// within the callee left them, which the convention allows. Branches to other functions and the
// fall-through into the next one are no calls, and write back everything.
//
// Statements name the local copy itself, not through the pointer `c`, so that a function that the
// compile step leaves unoptimised does not load the pointer again at every access.
//
// The copy defines KS_REGISTER_LOCALS for the runtime's headers: no guest access can reach a local
// copy, so guest addresses become host pointers directly, and no host register holds an origin. It
// is compiled with `locals_define` as well, since a header given to the compiler ahead of the copy
// (the compile step's declarations of what stays unoptimised) includes the runtime's headers first.
//
// The files on disk keep the text that the lifter and the game's rewrites wrote; this is applied
// to a copy, just before the compile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ks::compile::locals {

constexpr const char* locals_define = "-DKS_REGISTER_LOCALS=1";

// The objects of an earlier rewriting must not be taken for this one's: the compile step's stamps
// carry this number. Raise it with every change that gives the compiler other text for the same
// chunk (a test of this folder holds the digest of a sample's rewriting, and fails until both
// move).
constexpr int rewriting_version = 9;

struct Rewritten {
    std::string text;
    std::size_t functions = 0;  // rewritten
    std::size_t left = 0;       // kept as they were, because their text is not of the known form
};

struct RewriteOptions {
    bool twins = false;  // for the Linux target, where they are measured (compile/locals/twins.h)
};

// `chunk` is the text of one lifted C file; what is not a lifted function stays as it is.
Rewritten with_register_locals(std::string_view chunk, const RewriteOptions& options = {});

}  // namespace ks::compile::locals
