/*
 * Checks the report made from stack samples and the reader of code symbols it relies on. The
 * report tests pass sample text and made-up symbol tables to the reporter. The symbol tests
 * compare the reader with nm on real libraries, then use small ELF files built in memory, where
 * each header field, symbol and version can be chosen freely.
 */
#include "dev/lprof.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "image/elf.h"
#include "tests/support/support.h"

namespace ks::lprof {
namespace {

using namespace testing;
using test::output_of;
using namespace std::literals;

// Runs the report with made-up symbol tables for two files and joins its lines into one text.
std::string report(std::string_view samples, std::uint64_t threads = 6, std::uint64_t rows = 25) {
    std::map<Path, std::vector<CodeSymbol>> tables = {
        {"/usr/lib/libc.so.6",
         {{0x1000, "memcpy@@GLIBC_2.2.5"}, {0x2000, "__futex_abstimed_wait64@@GLIBC_PRIVATE"}}},
        {"/x/game.so", {{0xa0, "f_a"}, {0xb0, "f_b2"}, {0xb0, "f_b"}}},
    };
    // Gives out a file's table once and leaves an empty one, so a second request for the same file
    // would lose its names from the report.
    const auto only_once = [&](const Path& file) { return std::exchange(tables[file], {}); };
    return fmt::format("{}\n", fmt::join(run(samples, threads, rows, only_once), "\n"));
}

TEST(Lprof, ReportsEachThreadsBusySamples) {
    // The number after @ does not multiply a sample: six S lines are six samples. Words before the
    // first address form the name, joined by an underscore, but the first word is a name even when
    // it looks like hex, as beef does.
    constexpr std::string_view samples = R"(# lprof 1.0 s, 6 samples, 1 rounds
S 14 idle 7f0000002000 @5
S 11 - 999 5600000000a0 5600000000a4 @3
S 10 Main Thread 560000000050 5600000000b0 @1
S 10 Main Thread 7f0000001010 5600000000b4
S 10 Main Thread 7f0000002000 5600000000a0 @3
S 11 beef dead 5600000000a0 @4
M 560000000000-560000001000 r-xp 00000000 00:00 0 /x/game.so
M 7f0000000000-7f0000001000 r--p 00000000 00:00 0 /usr/lib/libc.so.6
M 7f0000001000-7f0000003000 r-xp 00001000 00:00 0 /usr/lib/libc.so.6
)";
    // In thread 10 two of three samples are busy, as the third is innermost in a futex wait.
    // Address 560000000050 lies 0x50 into game.so, before its first symbol, so the offset is
    // printed. Of the two symbols at b0 the first listed, f_b2, is used. In thread 11 the frames
    // a0 and a4 are both in f_a, which counts once under incl.
    EXPECT_EQ(report(samples), R"(6 samples, 4 threads; busy = innermost frame not waiting in libc
  thread 10 Main_Thread                  busy  66.7% of 3 samples
  thread 11 -                            busy 100.0% of 1 samples
  thread 11 beef                         busy 100.0% of 1 samples
  thread 14 idle                         busy   0.0% of 1 samples

== thread 10 Main_Thread: 2 busy samples (percentages of those)
  self:
     50.0%  game.so+50
     50.0%  libc.so.6:memcpy@@GLIBC_2.2.5
  incl:
    100.0%  game.so:f_b2
     50.0%  game.so+50
     50.0%  libc.so.6:memcpy@@GLIBC_2.2.5

== thread 11 -: 1 busy samples (percentages of those)
  self:
    100.0%  ?999
  incl:
    100.0%  ?999
    100.0%  game.so:f_a

== thread 11 beef: 1 busy samples (percentages of those)
  self:
    100.0%  ?dead
  incl:
    100.0%  ?dead
    100.0%  game.so:f_a
)");
    // The limits cut the report to one thread section and to one row in each list.
    EXPECT_THAT(report(samples, 1, 1),
                EndsWith("  self:\n     50.0%  game.so+50\n  incl:\n    100.0%  game.so:f_b2\n"));
    // With no threads allowed, the line of totals is all that remains.
    EXPECT_THAT(split_lines(report(samples, 0)), SizeIs(1));
}

TEST(Lprof, PassesOverWhatItCannotRead) {
    // Two S lines have a number for a thread and count, even the one without name or frames. The
    // 17-digit address does not fit 64 bits and is dropped, so 10 becomes the innermost frame. The
    // base of a file is where its mapping with offset 0 starts: 20 lies 8 below 28, hence -8.
    // /no/base has no such mapping, so its start at 2C serves and 30 gives +4.
    EXPECT_EQ(report(R"(S
S @1
S x name 10
S -1
S -1 w 10000000000000000 10 20 30
M 10-11 rw-p 0 00:00 0 [heap]
M 10-11 rw-p 0 00:00 0
M 10 rw-p 0 00:00 0 /a
M 10-11 rw-p zz 00:00 0 /a
M 20-21 r-xp 5 00:00 0 /x/game.so
M 28-29 r-xp 0 00:00 0 /x/game.so
M 2C-40 r-xp 5 00:00 0 /no/base
)"),
              R"(2 samples, 2 threads; busy = innermost frame not waiting in libc
  thread -1                              busy 100.0% of 1 samples
  thread -1 w                            busy 100.0% of 1 samples

== thread -1 : 1 busy samples (percentages of those)
  self:
  incl:

== thread -1 w: 1 busy samples (percentages of those)
  self:
    100.0%  ?10
  incl:
    100.0%  ?10
    100.0%  game.so+-8
    100.0%  base+4
)");
}

// Builds the expected list from nm and compares it with the reader's, order included.
void expect_symbols_of_nm(const Path& file) {
    std::vector<CodeSymbol> listed;
    // The dynamic table is asked for when the ordinary one lists no code, as in a stripped
    // library.
    for (const char* table : {"--no-demangle", "--dynamic"}) {
        // With -p nm keeps the order of the symbol table. Its messages are kept out of the text,
        // which is parsed line by line.
        const std::string text =
            output_of({.program = "nm",
                       .arguments = {"-p", "--defined-only", table, file.string()},
                       .capture_errors = false});
        for (const std::string_view line : split_lines(text)) {
            const std::vector<std::string_view> words = split_words(line);
            // These letters are local and global code, indirect functions, and weak symbols that
            // are not marked as objects. The name is the third word, so a name with a space is cut
            // there, and the reader has to do the same.
            if (words.size() >= 3 && std::string_view("tTiW").contains(words[1]))
                listed.push_back(
                    {*parse_integer<std::uint64_t>(words[0], 16), std::string(words[2])});
        }
        if (!listed.empty())
            break;
    }
    // Two empty lists would be equal and prove nothing.
    EXPECT_THAT(listed, Not(IsEmpty())) << file;
    EXPECT_TRUE(elf_syms_of_file(file) == listed) << file;
}

TEST(ElfSymbols, OfSystemLibrariesAreThoseOfNm) {
    for (const std::string name : {"libc.so.6", "libm.so.6", "libstdc++.so.6", "crt1.o"}) {
        // clang prints the path with a line break after it, which is trimmed below.
        const std::string path =
            output_of({test::llvm_tool("clang"), {"-print-file-name=" + name}});
        expect_symbols_of_nm(trim(path));
    }
}

TEST(ElfSymbols, OfEveryKindAreThoseOfNm) {
    const test::Scratch folder;
    // One symbol of each kind that matters: weak has no type, so nm lists it as W although it lies
    // in .data, while weak_object, common, absolute and undefined must stay out.
    const Path source = folder.write("a.s", R"(
        .file "a.c"
        .globl global, tie, object, indirect, absolute, "two words"
        .weak weak, weak_object, undefined
        .type indirect, @gnu_indirect_function
        .type object, @object
        .type weak_object, @object
        .comm common, 8
        absolute = 5
        local: nop
        global: tie: nop
        "two words": nop
        .data
        weak: .quad undefined
        weak_object: object: indirect: .quad local
    )");
    const Path library = folder / "a.so";
    // The object file comes first and the shared library overwrites it, so the checks after the
    // loop read the library.
    for (const char* kind : {"-c", "-shared"}) {
        output_of({test::llvm_tool("clang"),
                   {"-w", "-nostdlib", kind, source.string(), "-o", library.string()}});
        expect_symbols_of_nm(library);
    }

    const Bytes file = test::must(read_file(library));
    // A library one byte short gives no symbols at all.
    EXPECT_THAT(elf_syms(ByteView(file).first(file.size() - 1)), IsEmpty());
    EXPECT_THAT(elf_syms_of_file(source), IsEmpty());
    // This file has no end, so a reader that tried to take it whole would not return.
    EXPECT_THAT(elf_syms_of_file("/dev/zero"), IsEmpty());
}

// A section of a file that `test_elf` makes.
struct TestSection {
    std::string name;
    Bytes data;
    std::uint64_t flags;
    elf::SectionType type;
    // Section numbers here count from 1 in the order of the list, because test_elf puts the empty
    // section at 0.
    std::uint32_t link = 0, info = 0;
};

// A 64-bit little-endian shared object with these sections after the empty one, and their names.
Bytes test_elf(std::vector<TestSection> sections) {
    // Offset 0 has to be the empty name, which the empty section header uses.
    std::string names(1, '\0');
    // This section is last, which gives its number for the file header. Its data is filled in once
    // all the names, its own among them, have been collected.
    sections.push_back({".shstrtab", {}, 0, elf::SectionType::strtab});
    std::vector<std::uint32_t> name_offsets;
    for (const TestSection& section : sections) {
        name_offsets.push_back(static_cast<std::uint32_t>(names.size()));
        names += section.name + '\0';
    }
    append(sections.back().data, bytes_of(names));

    // Leaves room for the file header, which can be written only when the place of the section
    // headers is known.
    Bytes file(sizeof(elf::FileHeader));
    std::vector<elf::SectionHeader> headers(1);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const TestSection& section = sections[i];
        // The padding has to come before the offset is taken from the file size below.
        file.resize(align_up(file.size(), 8));
        const bool has_records =
            section.type == elf::SectionType::symtab || section.type == elf::SectionType::dynsym;
        headers.push_back({
            .name = name_offsets[i],
            .type = section.type,
            .flags = section.flags,
            .offset = file.size(),
            .size = section.data.size(),
            .link = section.link,
            .info = section.info,
            .alignment = 8,
            .entry_size = has_records                                         ? sizeof(elf::Symbol)
                          : section.type == elf::SectionType::version_symbols ? 2u
                                                                              : 0u,
        });
        append(file, section.data);
    }
    // The section headers start here, so the file must not grow between this line and the header
    // that records its size.
    file.resize(align_up(file.size(), 8));
    const elf::FileHeader header = {
        .magic = {'\x7f', 'E', 'L', 'F'},
        .word_class = 2,
        .byte_order = 1,
        .ident_version = 1,
        .type = 3,
        .machine = 0x3e,
        .version = 1,
        .section_header_offset = file.size(),
        .header_size = sizeof(elf::FileHeader),
        .section_header_size = sizeof(elf::SectionHeader),
        .section_header_count = static_cast<std::uint16_t>(headers.size()),
        .section_names_index = static_cast<std::uint16_t>(headers.size() - 1),
    };
    store(file.data(), header);
    for (const elf::SectionHeader& section : headers)
        append_record(file, section);
    return file;
}

// A string table, and the symbols that name themselves in it.
class SymbolTable {
public:
    struct Entry {
        std::string_view name;
        std::uint8_t info;
        std::uint16_t section;
        std::uint64_t value;
    };

    // The table starts with one zeroed symbol, as ELF requires, so the first entry given has index
    // 1. Each entry gets its own string, even an empty or repeated name.
    explicit SymbolTable(const std::vector<Entry>& entries) : symbols_(sizeof(elf::Symbol)) {
        for (const auto& [name, info, section, value] : entries) {
            const auto offset = static_cast<std::uint32_t>(strings_.size());
            append(strings_, bytes_of(name));
            strings_.push_back(0);
            append_record(symbols_, elf::Symbol{offset, info, 0, section, value, 0});
        }
    }

    const Bytes& symbols() const { return symbols_; }
    const Bytes& strings() const { return strings_; }

    // Where a name starts; the table begins with the empty name.
    std::uint32_t offset_of(std::string_view name) const {
        // The search includes the closing zero byte, so a name is not found at the start of a
        // longer one. The sv suffix keeps that byte in the format, where a plain literal would
        // end. The name must be in the table.
        return static_cast<std::uint32_t>(
            ByteView(strings_).text().find(fmt::format("{}\0"sv, name)));
    }

private:
    Bytes symbols_, strings_{0};
};

// Listed are functions and untyped symbols that are defined and named, in table order: 40 comes
// after 280. wk and ifn count although they lie in .data, while wobj and dat are objects and und
// has no section.
TEST(ElfSymbols, AreTheCodeSymbolsOfTheFirstTableThatHasAny) {
    using enum elf::SectionType;
    constexpr std::uint64_t code = elf::section_alloc | elf::section_execute;
    constexpr std::uint64_t data = elf::section_alloc | elf::section_write;
    // The upper four bits of the second field are the binding and the lower four the type, so wk
    // and wobj are both weak but only wobj is an object.
    const SymbolTable table({{"a.c", 0x04, 0xfff1, 0},
                             {"", 0x03, 1, 0},
                             {"loc", 0x02, 1, 16},
                             {"glob", 0x12, 1, 32},
                             {"tie", 0x12, 1, 32},
                             {"wk", 0x20, 2, 256},
                             {"wobj", 0x21, 2, 264},
                             {"dat", 0x11, 2, 272},
                             {"und", 0x12, 0, 0},
                             {"ifn", 0x1a, 2, 280},
                             {"two words", 0x12, 1, 40},
                             {"", 0x12, 1, 48}});
    // .strtab is section 4, after .text, .data and .symtab, so 4 is the right link; with .shstrtab
    // as number 5, a link to 9 points at nothing.
    const auto with_table = [&](std::uint32_t strings) {
        return test_elf({{".text", Bytes(64), code, progbits},
                         {".data", Bytes(32), data, progbits},
                         {".symtab", table.symbols(), 0, symtab, strings, 4},
                         {".strtab", table.strings(), 0, strtab}});
    };
    EXPECT_THAT(elf_syms(with_table(4)),
                ElementsAre(CodeSymbol{16, "loc"}, CodeSymbol{32, "glob"}, CodeSymbol{32, "tie"},
                            CodeSymbol{256, "wk"}, CodeSymbol{280, "ifn"}, CodeSymbol{40, "two"}));
    EXPECT_THAT(elf_syms(with_table(9)), IsEmpty()) << "a string table past the section table";
    // The literal is in two parts because E is a hex digit and would be read into the escape
    // before it.
    EXPECT_THAT(elf_syms(bytes_of("\x7f"
                                  "ELF\x01\x01")),
                IsEmpty());
}

// A version definition and its one name, as the linker lays them out.
Bytes version_definition(std::uint16_t flags, std::uint16_t index, std::uint32_t name, bool last) {
    // The definition takes 20 bytes and its name 8, so one struct covers both as long as it has no
    // padding.
    struct Definition {
        std::uint16_t revision, flags, index, name_count;
        std::uint32_t hash, first_name, next, name, next_name;
    };
    static_assert(sizeof(Definition) == 28);
    // The name part begins 20 bytes in, and the next definition 28 bytes on; a next of 0 ends the
    // chain.
    const Definition definition = {1, flags, index, 1, 0, 20, last ? 0u : 28u, name, 0};
    return Bytes(record_bytes(definition).begin(), record_bytes(definition).end());
}

TEST(ElfSymbols, OfTheDynamicTableCarryTheirVersions) {
    using enum elf::SectionType;
    const SymbolTable table({{"libx.so", 0, 0, 0},
                             {"V_1", 0x11, 0xfff1, 0},
                             {"V_2", 0x12, 1, 8},
                             {"f", 0x12, 1, 16},
                             {"g", 0x12, 1, 32},
                             {"h", 0x12, 1, 48},
                             {"k", 0x22, 1, 64}});
    // Leaves out the first symbol, which only names the file.
    Bytes symbols(table.symbols());
    // Its string stays behind, since the first version definition still needs it. The empty symbol
    // at index 0 stays too, so V_1 becomes number 1 and the version entries line up with it.
    symbols.erase(symbols.begin() + sizeof(elf::Symbol), symbols.begin() + 2 * sizeof(elf::Symbol));
    Bytes definitions;
    for (const auto& [flags, index, name] :
         {std::tuple{1, 1, "libx.so"}, {0, 2, "V_1"}, {0, 3, "V_2"}})
        append(definitions, version_definition(flags, index, table.offset_of(name), index == 3));
    // Entry i belongs to symbol i. The links are section numbers: 2 is .dynsym and 3 is .dynstr;
    // the final 3 is the number of definitions.
    const auto with_versions = [&](std::vector<std::uint16_t> entries) {
        Bytes versions;
        for (const std::uint16_t entry : entries)
            append_record(versions, entry);
        return test_elf(
            {{".text", Bytes(80), elf::section_alloc | elf::section_execute, progbits},
             {".dynsym", symbols, elf::section_alloc, dynsym, 3, 1},
             {".dynstr", table.strings(), elf::section_alloc, strtab},
             {".gnu.version", versions, elf::section_alloc, version_symbols, 2},
             {".gnu.version_d", definitions, elf::section_alloc, version_definitions, 3, 3}});
    };
    // Entry 2 gives f the default version V_1. 0x8003 is index 3 with the hidden bit set, so g
    // gets a single @. Index 1 stands for the library itself and adds nothing to h, and V_2 is not
    // given its own name as a version.
    EXPECT_THAT(elf_syms(with_versions({0, 2, 3, 2, 0x8003, 1, 3})),
                ElementsAre(CodeSymbol{8, "V_2"}, CodeSymbol{16, "f@@V_1"}, CodeSymbol{32, "g@V_2"},
                            CodeSymbol{48, "h"}, CodeSymbol{64, "k@@V_2"}));
    // 0x8004 asks for index 4 while the definitions end at 3, and five entries leave h and k
    // without one.
    EXPECT_THAT(elf_syms(with_versions({0, 2, 3, 2, 0x8004})),
                ElementsAre(CodeSymbol{8, "V_2"}, CodeSymbol{16, "f@@V_1"}, CodeSymbol{32, "g"},
                            CodeSymbol{48, "h"}, CodeSymbol{64, "k"}))
        << "an unknown version, and symbols past the version table";
}

}  // namespace
}  // namespace ks::lprof
