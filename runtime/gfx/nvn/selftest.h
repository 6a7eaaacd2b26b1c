// The NVN part of KS_SDK_SELFTEST. It needs neither a front end nor a renderer.
#pragma once

#include "gfx/nvn/storage_rules.h"

namespace ks::nvn {

// Each prints its findings and returns the number of its failures.

// Asks the SDK's storage rules what is known about them, then runs the other two. With
// KS_NVN_STORAGE_TABLE it also writes their answers to that file.
int nvn_sdk(Ctx& c, const StorageRules& rules);

// The DrawTexture words and the texture handles, against what the SDK's code makes.
int nvn_c4();
int nvn_c5();

}  // namespace ks::nvn
