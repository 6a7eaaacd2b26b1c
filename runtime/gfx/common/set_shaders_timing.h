// Where the running call of nvnProgramSetShaders has spent its time, for the report of slow calls.
#pragma once

#include "platform/clock.h"

namespace ks::gfx {

struct SetShadersTiming {
    // The front end's.
    platform::Nanoseconds barrier{}, program_set{};

    // A renderer that times_program_set adds to these.
    platform::Nanoseconds container{}, container_search{}, container_copy{};
    platform::Nanoseconds hash_and_copy{}, lock{}, lock_held{};
};

inline thread_local SetShadersTiming set_shaders_timing;

}  // namespace ks::gfx
