// An instruction made fit to run by itself: the words around it, and states to start it from.
#pragma once

#include <optional>

#include "a64/instruction.h"
#include "disassembly.h"
#include "machine_state.h"
#include "words.h"

namespace ks::test {

// The code of a batch follows the page of the state, within reach of a literal load. Its first slot
// is the exit, and each trial has one of the others.
constexpr a64::Address trial_exit = STATE_ADDRESS + 0x10000;
constexpr std::size_t slot_words = 4;
constexpr std::size_t slot_size = slot_words * a64::instruction_size;

struct Trial {
    Disassembled subject;
    std::array<std::uint32_t, slot_words> code;
    std::vector<MachineState> states;
};

// False for what leaves the program or reads state that lifted code does not model.
bool can_run_alone(const Disassembled& subject);

Trial make_trial(const Disassembled& subject, a64::Address slot, Random& random);

// What differs between two outcomes of a trial, to the bit, NaNs included.
std::optional<std::string> difference(const MachineState& expected, const MachineState& actual);

// The registers that the subject names, and the flags.
std::string describe_inputs(const Disassembled& subject, const MachineState& state);

}  // namespace ks::test
