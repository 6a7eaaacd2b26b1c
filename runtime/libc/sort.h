// qsort and bsearch, whose comparators are guest code.
#pragma once

#include "core/handler.h"

namespace ks::libc {

core::HandlerTable sort_handlers();

}  // namespace ks::libc
