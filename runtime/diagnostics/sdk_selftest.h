// KS_SDK_SELFTEST: tests, on the player's own SDK, what is bound to the game's imports.
#pragma once

#include <algorithm>
#include <span>

#include "core/guest.h"

namespace ks::diagnostics {

// Prints its findings and returns the number of its failures.
using SelfTest = int (*)(Ctx& c);

// An exit code has eight bits, in which 256 failures would read as none.
constexpr int exit_code_for(int failures) { return std::min(failures, 255); }

// Compares the guest's C library with the host's.
int libc_selftest(Ctx& c);

// Checks that the game's code and constants cannot be written, and that its data can.
int image_protection_selftest(Ctx& c);

// Runs `tests`, or with VANTORS_NVN_SELFTEST only `nvn_tests`, and returns the host's exit code.
int sdk_selftest(std::span<const SelfTest> tests, std::span<const SelfTest> nvn_tests);

}  // namespace ks::diagnostics
