// The input as each of the cache files read at a start. What a reader takes must be sound.
#include <cstdlib>

#include "gfx/vulkan/pipelines/files/pipes_file.h"
#include "gfx/vulkan/pipelines/files/vertex_layouts.h"
#include "gfx/vulkan/stages/files/stage_files.h"

using namespace ks;
using namespace ks::gfx::vk;

// Refusing the input is a fine answer; only a result that breaks its reader's bounds aborts, which
// the fuzzer records as a crash. The folder is static because this runs once per input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempFolder folder = TempFolder::create("ksfuzz_").value();
    const ByteView input(data, size);
    const LayoutKnown known = [](std::uint32_t layout) { return layout < 4; };
    for (const PipeRecord& record : parse_pipes(input, known))
        if (record.key.colour_targets > PipeKey::most_targets)
            std::abort();
    for (const VariantRecord& record : parse_variant_list(input))
        if (record.magic != stage_file_magic)
            std::abort();
    for (std::uint32_t stage = 0; stage < 6; ++stage)
        if (const auto record = parse_stage_record(input, stage))
            if (record->texture_count > StageRecord::most_textures || record->stage != stage)
                std::abort();
    // SPIR-V is made of 32-bit words, so no usable module has a size such as 42.
    if (spirv_usable(input) && size % 4 != 0)
        std::abort();

    const Path layouts = folder / "vlayouts.bin";
    // The table loads from a path, and after a failed write it could read an earlier input's
    // bytes.
    if (!write_file(layouts, input))
        std::abort();
    VertexLayoutTable table(layouts);
    const auto loaded = table.load();
    // Layout numbers start at 1, so the count itself is the last one.
    for (std::uint32_t n = 1; n <= loaded.layouts; ++n)
        if (!table.layout(n)->sound())
            std::abort();
    return 0;
}
