// KS_CXXRT_SELFTEST: tests the guest's C and C++ run time as the game would reach it.
#pragma once

namespace ks::diagnostics {

// Prints its findings and returns the host's exit code: the number of failed checks.
int cxxrt_selftest();

}  // namespace ks::diagnostics
