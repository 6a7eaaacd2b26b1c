#include "base/config_folder.h"

#include "base/env.h"
#include "base/process.h"

namespace ks {

Path config_folder(const Path& root) {
    const std::optional<std::string> data = env::non_empty("KS_DATA");
    return (data ? path_of(*data) : root) / "config";
}

Path host_config_folder() { return config_folder(own_program_path().parent_path().parent_path()); }

}  // namespace ks
