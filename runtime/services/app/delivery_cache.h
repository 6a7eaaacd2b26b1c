// A model of the rules of the platform's delivery cache, which is always offline and empty.
#pragma once

#include "core/guest.h"

namespace ks::app {

// A part of the SDK self-test. Prints its two lines and returns how many of them failed.
int bcat_selftest(Ctx& c);

}  // namespace ks::app
