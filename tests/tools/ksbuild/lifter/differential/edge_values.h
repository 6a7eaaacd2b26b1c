// Machine states whose values crowd where instructions go wrong: at the limits of every lane size,
// around shift counts and rounding ties, and on zeros, denormals, infinities and NaNs.
#pragma once

#include "machine_state.h"
#include "words.h"

namespace ks::test {

// `float_bits` is 16, 32 or 64 to fill most vector registers with such floats, or 0 for any lanes.
MachineState edge_state(Random& random, unsigned float_bits);

}  // namespace ks::test
