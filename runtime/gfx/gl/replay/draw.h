// One draw, whichever command asked for it.
#pragma once

#include "gfx/gl/driver/enums.h"
#include "gfx/model/commands.h"

namespace ks::gfx::gl {

struct Draw {
    std::uint32_t mode;
    std::int32_t count;
    std::int32_t first;  // vertex; with indices, what is added to each
    std::int32_t base_instance;
    std::int32_t instances;
    std::uint32_t index_type = 0;
    std::uint64_t index_address = 0;

    bool indexed() const { return index_address != 0; }
    BufferRange indices() const {
        return {index_address, std::uint64_t(count) * gl::index_type(index_type).bytes};
    }
};

}  // namespace ks::gfx::gl
