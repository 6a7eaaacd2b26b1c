// What the files that hold lifted functions include after runtime.h: the vector helpers, and the
// hook on a function's first statement.
#pragma once

#include "lifted/vector_float.h"
#include "lifted/vector_integer.h"
#include "lifted/vector_move.h"
#include "lifted/vector_shift.h"
#include "lifted/vector_widen.h"
#include "runtime.h"

// Every lifted function begins with `c->fn = ADDRESS;`, which makes that statement the place to say
// once for the whole function what would be slow to compile at every access. From here on, `fn`
// cannot be the name of anything else.
#define fn fn = (assume_context_is_private(c), 0), c->fn
