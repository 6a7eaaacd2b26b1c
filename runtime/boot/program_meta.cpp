#include "boot/program_meta.h"

namespace ks::boot {
namespace {

struct MetaHeader {
    char magic[4];
    std::uint8_t unused_flags[10];
    std::uint8_t main_priority;
    std::uint8_t default_core;
    std::uint8_t unused_versions[12];
    std::uint32_t main_stack_size;
};
static_assert(sizeof(MetaHeader) == 32);

}  // namespace

Result<ProgramMeta> parse_program_meta(ByteView file) {
    const auto header = KS_TRY(file.read<MetaHeader>(0));
    if (std::string_view(header.magic, sizeof header.magic) != "META")
        return fail("no meta data");
    return ProgramMeta{header.main_priority, header.default_core, header.main_stack_size};
}

}  // namespace ks::boot
