// What every generated C file includes first: the guest context, the calls into the host, and the
// helpers of the scalar instructions. The vector helpers are in rt_ext.h.
//
// Lifted code is compiled with every `inline` forced, and most helpers get constant arguments, so a
// helper's branches on sizes and operation codes cost nothing at run time.
#pragma once

#include "lifted/context.h"
#include "lifted/exclusive.h"
#include "lifted/flags.h"
#include "lifted/floating.h"
#include "lifted/half.h"
#include "lifted/host_calls.h"
#include "lifted/integer.h"
#include "lifted/memory.h"
