// KS_HITCH=ms: the hitch profiler. It samples the guest's main thread every millisecond and says
// where the frames that took longer than that spent their time. While it is off, every call here
// does nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/guest.h"

namespace ks::display {

void hitch_start();
bool hitch_is_on();

// Makes the calling thread the one that is sampled. The context must outlive the sampling.
void hitch_set_main_context(const Ctx* context);

// The context that the calling thread runs from now on, after a fiber switch.
void hitch_set_thread_context(const Ctx* context);

// Notes from the render thread name what the main thread waits for while it waits for that thread.
void hitch_register_render_thread();
void hitch_note_waiting_render(bool waiting);

// What the calling thread is doing, such as the file that it reads; empty when that is over.
void hitch_note_text(std::string_view text);

void hitch_frame_end(std::uint64_t frame, double ms, bool ran_compute);

std::string hitch_report();

}  // namespace ks::display
