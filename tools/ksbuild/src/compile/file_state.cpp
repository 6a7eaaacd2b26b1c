#include "compile/file_state.h"

#include <chrono>

namespace ks::compile {

Result<FileState> file_state(const Path& path) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error)
        return Failure(error.message());
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return Failure(error.message());
    const std::chrono::nanoseconds age = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return FileState{.size = size, .mtime_ns = age.count()};
}

}  // namespace ks::compile
