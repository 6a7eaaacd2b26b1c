/*
 * Turns the counters of one output into trace text, once per window and once at the end. Both
 * methods only read: clearing the window is left to the caller.
 */
#include "services/audio/statistics.h"

#include "core/printf.h"

namespace ks::audio {

// `second` is just the label after t=, while the rate divides by window.seconds: 480000 frames in
// 10 seconds print as 48000 Hz. That field must be above zero for the rate to mean anything.
std::string Statistics::window_lines(int index, Format format, unsigned second,
                                     unsigned queued) const {
    return core::string_printf(
        "nn::audio: [%d] t=%us appended %u released %u polls %u (empty %u) queued %u peak %u, "
        "total %llu buffers, %llu s with sound\n"
        "nn::audio: [%d]   %llu frames in that window = %.0f Hz of output "
        "(the device runs at %d Hz)\n",
        index, second, window.appended, window.released, window.polls, window.empty_polls, queued,
        window.peak, appended, seconds_with_sound, index, window.frames,
        static_cast<double>(window.frames) / window.seconds, format.sample_rate);
}

std::string Statistics::exit_lines(int index, Format format, unsigned lead) const {
    using Milliseconds = std::chrono::duration<double, std::milli>;
    // An output that never got a buffer yields an empty string, so the caller has nothing to print
    // for it. The durations below are kept in nanoseconds: 1500000 prints as 1.5 ms.
    if (appended == 0)
        return {};
    return core::string_printf(
        "nn::audio: [%d] %d Hz, %d channels granted, 16-bit; %llu buffers appended, %llu released, "
        "%llu refused; deepest queue %u buffers; underruns (device ran dry while started, after "
        "the first sound): %llu, %.1f ms in all, longest %.1f ms; host lead %u buffers; "
        "%llu s with sound\n"
        "nn::audio: [%d] appends that found the device's own play position at the end of "
        "everything submitted (the output had no samples left): %llu of %llu\n",
        index, format.sample_rate, format.channels, appended, released, refused, deepest_queue,
        underruns, Milliseconds(underrun_total).count(), Milliseconds(underrun_longest).count(),
        lead, seconds_with_sound, index, appends_to_empty_device, appended);
}

}  // namespace ks::audio
