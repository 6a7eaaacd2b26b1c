// The guest's C library beyond what it needs to boot: formatted text, conversions, sorting,
// read-only FILE streams and long jumps.
#pragma once

#include "core/handler.h"

namespace ks::libc {

void guest_libc_install();

// Provides stdin, stdout and stderr; before the game image is relocated.
void nnlibc2_init_stdio();

// The FILE functions and gmtime_r, where nothing else is bound.
void nnlibc2_install();

// setjmp and longjmp.
core::HandlerTable jump_handlers();

}  // namespace ks::libc
