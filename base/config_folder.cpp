#include "base/config_folder.h"

#include "base/env.h"
#include "base/process.h"

namespace ks {

Path config_folder(const Path& root) {
    return Path(env::non_empty("KS_DATA").value_or(root)) / "config";
}

Path host_config_folder() { return config_folder(own_program_path().parent_path().parent_path()); }

}  // namespace ks
