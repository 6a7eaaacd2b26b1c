// Connects the NVN front end, a renderer and the display. The renderer starts when the game first
// asks for an NVN entry point, so a program that draws nothing needs no graphics driver.
#pragma once

#include <cstdint>
#include <string>

#include "core/guest.h"
#include "platform/thread.h"

namespace ks::gfx {
class Device;
}

namespace ks::boot {

// Ends the host if KS_RENDERER names no renderer.
void install_graphics();

// Null until the renderer has started.
gfx::Device* graphics_device();

// The frame being built, and how long the renderer has held the game to prepare shaders.
std::uint64_t frame_number();
std::uint64_t shader_hold_ms();

platform::ThreadId present_thread_id();

// Asks for a screenshot of a step of the input sequence.
void request_step_shot(int step);

int nvn_selftest(Ctx& c);

// Both are empty for a program that never used NVN. The second also shuts the renderer down.
std::string device_queries_report();
std::string graphics_exit_report();

}  // namespace ks::boot
