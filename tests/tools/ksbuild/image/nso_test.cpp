/*
 * Tests the conversion of NSO files to ELF and the writer that packs such files. A `TinyModule` is
 * packed by `fake::elf_to_nso` and converted back by `nso2elf`, with `readelf` as an outside judge
 * of the result. Damage is done either to the module before packing or to the header afterwards,
 * depending on which check must refuse it. The last test reads a section table directly.
 */
#include "image/nso.h"

#include <gmock/gmock.h>

#include "image/elf.h"
#include "image/nso_format.h"
#include "image/nso_writer.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/image/tiny_module.h"

namespace ks::nso {
namespace {

using test::error_of;
using test::must;
using test::TinyModule;
using testing::ContainsRegex;
using testing::HasSubstr;

Bytes packed(const TinyModule& module = {}) { return must(fake::elf_to_nso(record_bytes(module))); }

// Rewrites only the header at the start of a packed file, so the stored segments and their lengths
// stay as the writer left them. `change` is a plain function pointer, so a lambda passed here
// cannot capture.
Bytes with_header(void (*change)(Header&)) {
    Bytes file = packed();
    Header header = must(read_header(file));
    change(header);
    store(file.data(), header);
    return file;
}

TEST(Nso, ConvertsToTheLayoutThatReadelfSees) {
    const Converted converted = must(nso2elf(packed()));
    EXPECT_TRUE(converted.hashes_ok);
    // Numbers are hexadecimal. The 34 bytes of text are listed as 24, which is 36, the next
    // multiple of four. The symbol count follows from the tables' places: 1018 - 1000 is 18, or 24
    // bytes, the size of one symbol.
    EXPECT_THAT(converted.log,
                testing::ElementsAre("seg 0 vaddr 0 size 24 sha256 OK",
                                     "seg 1 vaddr 1000 size 40 sha256 OK",
                                     "seg 2 vaddr 2000 size 40 sha256 OK",
                                     testing::MatchesRegex("build id [0-9a-f]{40}"),
                                     "dynamic 2000 dynsym 1000 (1 syms) dynstr 1018"));

    const test::Scratch folder;
    const std::string listing =
        test::output_of({"readelf", {"-lSW", folder.write("a.elf", converted.elf).string()}});
    // The rows follow from the module's addresses. The string table is one byte at 1018, so the
    // remaining rodata starts at 1019 and has 40 - 19 = 27 bytes. The bss runs from 2040 to 2060,
    // the 20 by which the data segment's memory exceeds its 40 bytes in the file.
    for (const char* row : {
             "\\.dynsym +DYNSYM +0+1000 002000 000018 18 +A +4 +1 +8",
             "\\.rodata\\.1 +PROGBITS +0+1019 002019 000027",
             "\\.bss +NOBITS +0+2040 003040 000020",
             "\\.shstrtab +STRTAB +0+ 003040 00004f",
             "LOAD +0x003000 0x0+2000 0x0+2000 0x000040 0x000060 RW +0x1000",
             "DYNAMIC +0x003000 0x0+2000 0x0+2000 0x000040 0x000040 RW +0x8",
         })
        EXPECT_THAT(listing, ContainsRegex(row));
}

TEST(Nso, ADigestMismatchIsReportedButConverts) {
    // One flipped bit in the stored digest leaves the segment itself intact, so the ELF must equal
    // that of the undamaged file. The segments' log lines come first, which lets `rodata` index
    // the log.
    const Converted converted =
        must(nso2elf(with_header([](Header& h) { h.digests[rodata][0] ^= 1; })));
    EXPECT_FALSE(converted.hashes_ok);
    EXPECT_THAT(converted.log[rodata], HasSubstr("MISMATCH"));
    EXPECT_EQ(converted.elf, must(nso2elf(packed())).elf);
}

TEST(Nso, RefusesADamagedHeader) {
    // Each change breaks one rule by as little as shows it. With rodata moved to 0x2001 its 64
    // bytes would end at 0x2041, one byte past the data segment's end at 0x2040.
    const std::pair<void (*)(Header&), std::string_view> cases[] = {
        {[](Header& h) { h.magic[3] = '1'; }, "not an NSO file"},
        {[](Header& h) { ++h.stored_sizes[data]; }, "NSO segment past the end of the file"},
        {[](Header& h) { h.stored_sizes[text] = 0; },
         "segment 0: LZ4: expected another byte, found none"},
        {[](Header& h) { h.segments[data].size = ~0u; },
         "segment 2: 64 bytes, the header says 4294967295"},
        {[](Header& h) { h.segments[data].address = ~0u; }, "the NSO segments lie too far apart"},
        {[](Header& h) { h.segments[rodata].address = 0x2001; },
         "segment 1 does not fit in the image"},
    };
    for (const auto& [damage, error] : cases)
        EXPECT_EQ(error_of(nso2elf(with_header(damage))), error);
}

TEST(Nso, RefusesADamagedModule) {
    // These modules still pack, as `packed` insists, so the refusal comes from `nso2elf`. The
    // offsets in the module header count from that header, at 8: a `bss_end` of 0 means address 8,
    // before the bss begins. A symbol table at 0x1020 would follow the strings at 0x1018.
    const std::pair<void (*)(TinyModule&), std::string_view> cases[] = {
        {[](TinyModule& m) { m.text.module_offset = ~0u; }, "no MOD0 header"},
        {[](TinyModule& m) { m.text.module.dynamic = -100; }, "DYNAMIC: 16 bytes at offset"},
        {[](TinyModule& m) { m.text.module.bss_end = 0; }, "bss is not a range"},
        {[](TinyModule& m) { m.dynamic[2].tag = elf::Tag::symtab; }, "DYNAMIC has no tag 10"},
        {[](TinyModule& m) { m.dynamic[0].value = 0x1020; }, "not in the order nso2elf expects"},
        {[](TinyModule& m) { m.dynamic[2].value = ~0ull; },
         "dynstr lies outside the rodata segment"},
    };
    for (const auto& [damage, error] : cases) {
        TinyModule module;
        damage(module);
        EXPECT_THAT(error_of(nso2elf(packed(module))), HasSubstr(error));
    }
}

TEST(Nso, PacksOnlyThreeSegmentsFromAddressZero) {
    // Here the writer itself refuses. Nine program headers of 56 bytes after the 64 of the file
    // header would end at 568, beyond the whole module.
    const std::pair<void (*)(TinyModule&), std::string_view> cases[] = {
        {[](TinyModule& m) { m.header.magic[0] = 0; }, "not an ELF file"},
        {[](TinyModule& m) { m.header.program_header_count = 9; },
         "program headers past the end of the file"},
        {[](TinyModule& m) { m.loads[1].file_size = ~0ull; }, "a segment past the end of the file"},
        {[](TinyModule& m) { m.header.program_header_count = 2; }, "expected text, rodata, data"},
        {[](TinyModule& m) { m.loads[0].address = 0x1000; }, "expected text, rodata, data"},
    };
    for (const auto& [damage, error] : cases) {
        TinyModule module;
        damage(module);
        EXPECT_EQ(error_of(fake::elf_to_nso(record_bytes(module))), error);
    }
}

TEST(Elf, SectionsWithoutBytesInTheFileAreEmpty) {
    using enum elf::SectionType;
    // The second entry has a valid range, but its type says that it occupies no bytes in the file.
    // In the third, offset plus size wraps round to 0, so a check of the sum alone would let it
    // through.
    const elf::SectionHeader table[] = {
        {.type = progbits, .offset = 1, .size = 2},
        {.type = nobits, .offset = 1, .size = 2},
        {.type = progbits, .offset = 1, .size = ~0ull},
    };
    const auto sections = elf::collect_sections(bytes_of("abcd"), record_bytes(table));
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].contents.text(), "bc");
    EXPECT_TRUE(sections[1].contents.empty() && sections[2].contents.empty());
}

}  // namespace
}  // namespace ks::nso
