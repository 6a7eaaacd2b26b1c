// The kinds of core of a hybrid processor.
#pragma once

#include "platform/thread.h"

namespace ks::platform {

// The performance cores that the process may use; 0 when all cores are of one kind.
ProcessorMask performance_processors();

}  // namespace ks::platform
