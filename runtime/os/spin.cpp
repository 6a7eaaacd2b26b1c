/*
 * Reads the clock only after a yield, so one pass always runs.
 */
#include "os/spin.h"

namespace ks::os {

void spin_until(Deadline deadline, const SpinSteps& steps) {
    do {
        if (!steps.yield())
            steps.pause();
    } while (platform::Clock::now() < deadline);
}

}  // namespace ks::os
