// The front end's environment switches.
#pragma once

#include <cstdint>
#include <optional>

#include "base/files.h"

namespace ks::nvn {

struct Settings {
    bool missing_warns = false;  // KS_NVN_MISSING=warn: an unknown entry point answers 0
    bool sync_submit = false;    // KS_SYNC_SUBMIT: the game waits for every job
    bool sync_poll = true;       // KS_SYNC_POLL: waits without a timeout may skip the job queue
    bool race_check = false;     // KS_RACECHK
    bool submit_hold = false;    // KS_L1_SUBMIT_HOLD
    std::optional<bool> pipe;    // KS_L1_PIPE

    std::optional<Path> text_dump_folder;     // KS_SHADERDUMP
    std::optional<Path> section_dump_folder;  // KS_SHADERDUMP_ALL
    int source_log_lines = 0;                 // KS_SHADER_SRC_LOG
    double slow_set_shaders_ms = 2;           // KS_VK_SETSH_LOG; 0 is off

    static Settings from_environment();
};

}  // namespace ks::nvn
