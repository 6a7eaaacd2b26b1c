#include <windows.h>

#include "base/windows/system_error.h"
#include "launcher/jobs/paths.h"

namespace ks::launcher {

// Windows moves a file to another volume itself, as a copy and a delete; a folder it moves within
// its volume only.
Result<> move_path(const Path& from, const Path& to) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return {};
    return windows::last_error();
}

}  // namespace ks::launcher
