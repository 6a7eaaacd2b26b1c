// nn::codec::HardwareOpusDecoder on libopus, which is loaded when the game first needs it. Without
// the library every packet decodes to silence.
#pragma once

#include <optional>
#include <string>

namespace ks::audio {

// `library` is tried before the system's own.
void opus_install(const std::optional<std::string>& library);

}  // namespace ks::audio
