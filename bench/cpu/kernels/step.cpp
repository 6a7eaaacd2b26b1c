// Linked last, far from its callers: in the same file of lifted C it would be inlined.
#include "kernel.h"

uint64_t step(uint64_t value) { return value + 3; }
