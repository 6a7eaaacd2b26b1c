#include "dev/lprof.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/support/support.h"

namespace ks::lprof {
namespace {

using namespace testing;
using test::output_of;

std::string report(std::string_view samples, std::uint64_t threads = 6, std::uint64_t rows = 25) {
    std::map<Path, std::vector<CodeSymbol>> tables = {
        {"/usr/lib/libc.so.6",
         {{0x1000, "memcpy@@GLIBC_2.2.5"}, {0x2000, "__futex_abstimed_wait64@@GLIBC_PRIVATE"}}},
        {"/x/game.so", {{0xa0, "f_a"}, {0xb0, "f_b2"}, {0xb0, "f_b"}}},
    };
    const auto only_once = [&](const Path& file) { return std::exchange(tables[file], {}); };
    return fmt::format("{}\n", fmt::join(run(samples, threads, rows, only_once), "\n"));
}

TEST(Lprof, ReportsEachThreadsBusySamples) {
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
    EXPECT_THAT(report(samples, 1, 1),
                EndsWith("  self:\n     50.0%  game.so+50\n  incl:\n    100.0%  game.so:f_b2\n"));
    EXPECT_THAT(split_lines(report(samples, 0)), SizeIs(1));
}

TEST(Lprof, PassesOverWhatItCannotRead) {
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

void expect_symbols_of_nm(const Path& file) {
    std::vector<CodeSymbol> listed;
    for (const char* table : {"--no-demangle", "--dynamic"}) {
        const std::string text = output_of({.program = "nm",
                                            .arguments = {"-p", "--defined-only", table, file},
                                            .capture_errors = false});
        for (const std::string_view line : split_lines(text)) {
            const std::vector<std::string_view> words = split_words(line);
            if (words.size() >= 3 && std::string_view("tTiW").contains(words[1]))
                listed.push_back(
                    {*parse_integer<std::uint64_t>(words[0], 16), std::string(words[2])});
        }
        if (!listed.empty())
            break;
    }
    EXPECT_THAT(listed, Not(IsEmpty())) << file;
    EXPECT_TRUE(elf_syms_of_file(file) == listed) << file;
}

TEST(ElfSymbols, OfSystemLibrariesAreThoseOfNm) {
    for (const std::string name : {"libc.so.6", "libm.so.6", "libstdc++.so.6", "crt1.o"}) {
        const std::string path =
            output_of({test::llvm_tool("clang"), {"-print-file-name=" + name}});
        expect_symbols_of_nm(trim(path));
    }
}

TEST(ElfSymbols, OfEveryKindAreThoseOfNm) {
    const test::Scratch folder;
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
    for (const char* kind : {"-c", "-shared"}) {
        output_of({test::llvm_tool("clang"), {"-w", "-nostdlib", kind, source, "-o", library}});
        expect_symbols_of_nm(library);
    }

    const Bytes file = test::must(read_file(library));
    EXPECT_THAT(elf_syms(ByteView(file).first(file.size() - 1)), IsEmpty());
    EXPECT_THAT(elf_syms_of_file(source), IsEmpty());
    EXPECT_THAT(elf_syms_of_file("/dev/zero"), IsEmpty());
}

}  // namespace
}  // namespace ks::lprof
