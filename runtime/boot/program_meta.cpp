/*
 * Reads the start of main.npdm, and separately keeps one program name for the whole process.
 * Parsing does not note the name: the caller passes it on. The kept string has no lock, so it must
 * be noted before other threads read it.
 */
#include "boot/program_meta.h"

#include <algorithm>

namespace ks::boot {
namespace {

// Matches the file byte for byte: 4 + 10 + 1 + 1 + 12 puts the stack size at offset 28, a multiple
// of 4, so no padding creeps in.
struct MetaHeader {
    char magic[4];
    std::uint8_t unused_flags[10];
    std::uint8_t main_priority;
    std::uint8_t default_core;
    std::uint8_t unused_versions[12];
    std::uint32_t main_stack_size;
};
static_assert(sizeof(MetaHeader) == 32);

// Then the name, padded with zeros.
constexpr std::size_t name_size = 16;

std::string& noted_name() {
    [[clang::no_destroy]] static std::string name;
    return name;
}

}  // namespace

void note_program_name(std::string name) { noted_name() = std::move(name); }

const std::string& program_name() { return noted_name(); }

Result<ProgramMeta> parse_program_meta(ByteView file) {
    const auto header = KS_TRY(file.read<MetaHeader>(0));
    if (std::string_view(header.magic, sizeof header.magic) != "META")
        return fail("no meta data");
    std::string name;
    // A file of 32 to 47 bytes is still accepted, with an empty name. From 48 bytes on, the name
    // ends at its first zero, or takes all 16 characters if there is none.
    if (const ByteView bytes = file.subspan(sizeof header); bytes.size() >= name_size) {
        const auto* text = reinterpret_cast<const char*>(bytes.data());
        name.assign(text, std::find(text, text + name_size, '\0'));
    }
    return ProgramMeta{header.main_priority, header.default_core, header.main_stack_size,
                       std::move(name)};
}

}  // namespace ks::boot
