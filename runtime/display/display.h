// The display as the rest of the host sees it: one window, and the pace of the game's frames.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.h"
#include "display/window.h"

namespace ks::display {

// Sets the system's timer period to a millisecond, opens the window, if there is a desktop to show
// it on, and starts the hitch profiler.
// `on_close` runs on the window's thread each time the user closes the window.
void display_init(std::function<void()> on_close);

// Whether the user has closed the window (any thread): a hold of the game ends at once then.
bool display_window_closed();

// Whether the window is made for Vulkan rather than OpenGL. Before the window opens.
void display_use_vulkan(bool vulkan);

// The game's window. Without a desktop it is an off-screen one, opened by the first call.
Result<Window*> display_window();

// The window's keys and mouse. Nothing is held, and there is no focus, before it has opened.
WindowInput& display_input();

// Keeps the calling thread on the performance cores of a processor that has two kinds, unless
// KS_PCORES is 0.
void display_use_performance_cores();

// A frame's way through the pacer: the game submits its work, waits for its tick (at its wait on
// the window's sync, or else at its next present), presents, and the frame is done.
void display_count_submit();
bool display_wait_for_tick();  // true if it held the thread
void display_wait_unsynced_present();
void display_frame_done();

// The settings panel's changes, at once.
void display_set_window_mode(options::WindowMode mode);
void display_set_frame_rate(int frame_rate);
// The pacing half of the vertical sync: the display or the clock sets the pace from the next tick.
void display_set_pacer_mode(options::PacerMode mode);
// The present plans of a renderer that holds finished pictures for their refresh (Vulkan): with
// `vulkan` false, planning does nothing. The refresh clock calls `present_now` on its own thread
// at a planned refresh that had not come when it was planned.
void display_plan_present(bool vulkan);
bool display_next_present_plan();
bool display_target_reached();
void display_clear_target();
void display_timing_note_present(bool fight);
void display_start_refresh_clock(std::function<void()> present_now);

// In console refreshes, 0 to 5.
void display_set_present_interval(int interval);
int display_present_interval();

// Presenting ahead of the game's own call, for a renderer that can (KS_L1_EARLY, KS_L1_PIPE).
bool display_early_present_begin();
void display_count_present_call();
constexpr int display_pipe_default() { return 1; }

void display_note_acquire();

// The display's refresh rate while it sets the pace, else 0.
double display_refresh_hz();

std::string display_report();

}  // namespace ks::display
