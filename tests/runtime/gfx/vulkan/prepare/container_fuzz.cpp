// The input as a container, a DAT file and memory searched for a container. Every stage found must
// lie inside the input.
#include <cstdlib>

#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/dat_container.h"

using namespace ks;
using namespace ks::gfx::vk;

namespace {

void check_inside(ByteView input, const StageDesc& desc) {
    for (const ByteView part : {desc.code, desc.constants})
        if (!part.empty() &&
            (part.data() < input.data() || part.data() + part.size() > input.data() + input.size()))
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ByteView input(data, size);
    scan_container(input, 0x80000000, false, [&](const ScannedProgram& program) {
        for (const auto* desc : {&program.vertex, &program.fragment, &program.compute})
            if (*desc)
                check_inside(input, **desc);
    });
    scan_dat(input, true, [&](const StageDesc& desc) { check_inside(input, desc); });
    if (const auto found = find_container(input, 0x10000, 0x10000 + size / 2, 8))
        if (found->offset + found->size > size)
            std::abort();
    return 0;
}
