// The NSO, LZ4 and ELF readers on arbitrary bytes, and on a sound module that those bytes damage.
#include "base/lz4.h"
#include "image/elf.h"
#include "image/nso.h"
#include "image/nso_writer.h"
#include "tests/support/damage.h"
#include "tests/tools/ksbuild/image/tiny_module.h"

namespace ks {
namespace {

// The plain rules, and every other choice that a reader may make.
constexpr elf::Rules rule_sets[] = {
    {},
    {.dynamic_header = elf::Pick::last,
     .repeated_tag = elf::Pick::last,
     .declared_stride = true,
     .hashed_symbols = true},
};

void read_as_elf(ByteView file) {
    elf::collect_sections(file, file);
    std::ignore = elf::section_symbols(file);
    for (const elf::Rules& rules : rule_sets) {
        if (const auto module = elf::Module::parse(file, rules)) {
            std::ignore = module->symbols();
            std::ignore = module->data_relocations();
            std::ignore = module->jump_slots();
        }
    }
}

void read_as_nso(ByteView file) {
    if (const auto converted = nso::nso2elf(file))
        read_as_elf(converted->elf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const test::TinyModule module;
    static const Bytes sound_nso = fake::elf_to_nso(record_bytes(module)).value();
    static const Bytes sound_elf = nso::nso2elf(sound_nso).value().elf;
    const ByteView input(data, size);

    std::ignore = lz4_decode_up_to(input, 1 << 16);
    read_as_nso(input);
    read_as_nso(test::damaged(sound_nso, input));
    read_as_elf(test::damaged(sound_elf, input));
    if (const auto file = fake::elf_to_nso(test::damaged(record_bytes(module), input)))
        read_as_nso(*file);
    return 0;
}

}  // namespace ks
