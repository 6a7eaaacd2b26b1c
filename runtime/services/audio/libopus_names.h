// Where the host looks for libopus, which it loads by name when the first decoder asks for it.
#pragma once

#include <span>

namespace ks::audio {

// The names tried after the one that KS_OPUS_DLL gives, in order. A name with a backslash is a
// path, whose own folder is searched first for the libraries it needs.
std::span<const char* const> libopus_names();

}  // namespace ks::audio
