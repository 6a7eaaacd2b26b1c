// Reads the lifted code from disk ahead of the game, whose first call of a function would
// otherwise wait for it.
#pragma once

namespace ks::diagnostics {

// Runs to its end on the calling thread.
void prefetch_lifted_code();

}  // namespace ks::diagnostics
