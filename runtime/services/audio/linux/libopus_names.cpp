/*
 * Gives the one soname tried on Linux, from static storage that outlives the span.
 */
#include "services/audio/libopus_names.h"

namespace ks::audio {

std::span<const char* const> libopus_names() {
    static constexpr const char* names[] = {"libopus.so.0"};
    return names;
}

}  // namespace ks::audio
