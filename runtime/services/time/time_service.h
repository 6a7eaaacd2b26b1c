// nn::time: the clocks, and calendar times in the PC's time zone.
#pragma once

#include "core/guest.h"

namespace ks::time {

void nn_time_install();

// Compares our rules with the system's conversions; returns the number of failures.
int tz_selftest(Ctx& c);

}  // namespace ks::time
