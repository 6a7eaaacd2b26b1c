// KS_L1_TRACE=n: after each press of a button on the first pad, the calls that block or present
// print a line with the time since the press, for n frames.
#pragma once

#include <cstdint>

namespace ks::display {

bool l1_trace_active();
double l1_trace_ms();

// The first pad's buttons, at each of the game's polls.
void l1_note_poll(std::uint64_t buttons, std::uint64_t poll_count);

void l1_note_frame();

}  // namespace ks::display
