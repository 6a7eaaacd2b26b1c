// The cheap test of whether a file is still what it was.
#pragma once

#include <cstdint>

#include "base/files.h"

namespace ks::compile {

struct FileState {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;  // since 1970

    bool operator==(const FileState&) const = default;
};

// Fails for all but regular files.
Result<FileState> file_state(const Path& path);

}  // namespace ks::compile
