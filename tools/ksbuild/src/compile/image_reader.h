// The image's bytes for the compile step, which bounds computed jumps by the tables they read.
#pragma once

#include "base/files.h"
#include "base/result.h"
#include "compile/locals/bounded_dispatch.h"

namespace ks::compile {

struct ImageBytes {
    locals::ImageReader read;
    std::string digest;  // of what `read` may read (the image past its text), for the stamps
};

// `elf` is the executable that the lift read.
Result<ImageBytes> image_bytes(const Path& elf);

}  // namespace ks::compile
