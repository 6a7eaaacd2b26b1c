#include "services/audio/libopus_names.h"

namespace ks::audio {

// The release's own copy lies beside the program; the MSYS2 folders serve a developer's machine.
std::span<const char* const> libopus_names() {
    static constexpr const char* names[] = {
        "libopus-0.dll",
        "opus.dll",
        "C:\\msys64\\ucrt64\\bin\\libopus-0.dll",
        "C:\\msys64\\mingw64\\bin\\libopus-0.dll",
        "C:\\msys64\\clang64\\bin\\libopus-0.dll",
    };
    return names;
}

}  // namespace ks::audio
