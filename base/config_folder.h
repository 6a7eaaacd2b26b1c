// Where the INI files live. The build tool and the host must agree on this.
#pragma once

#include "base/files.h"

namespace ks {

// "config" in the data folder that KS_DATA names, else in `root`.
Path config_folder(const Path& root);

// The same for the host, whose root is the parent of the folder that holds its program.
Path host_config_folder();

}  // namespace ks
