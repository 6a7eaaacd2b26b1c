// The kinds of core of a hybrid processor.
#pragma once

#include "platform/thread.h"

namespace ks::platform {

// The performance cores that the process may use; 0 when all cores are of one kind.
ProcessorMask performance_processors();

// Asks the system to run the process at full speed, not to save power by slowing it down where
// the system does that (Windows on hybrid processors); false where it refuses.
bool keep_process_at_full_speed();

}  // namespace ks::platform
