// Running a batch of trials, as machine code under qemu and as lifted C on this processor.
#pragma once

#include "compile/flags.h"
#include "trial.h"

namespace ks::test {

// The state after each run, in the order of the trials and their states; fewer after a crash.
struct Outcomes {
    std::vector<MachineState> emulated;
    std::vector<MachineState> lifted;
};

// How the lifted side is compiled.
struct Build {
    std::string_view name;
    target::Processor processor;
    std::vector<std::string> extra_flags;
};

// The trials take the slots after the exit, in order.
Outcomes run_both_ways(std::span<const Trial> trials, const Build& build);

}  // namespace ks::test
