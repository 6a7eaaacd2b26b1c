// What the compiler makes of lifted floating point. The guest's NaN rule takes a slow way only for
// a NaN result; if that way could read the context, every result would be stored on the spot, and
// lifted arithmetic would run at half its speed.
#include <gtest/gtest.h>

#include <regex>

#include "base/text.h"
#include "compile/flags.h"
#include "lifter/lift_words.h"
#include "tests/support/support.h"

namespace ks::lifter {
namespace {

constexpr Address start = 0x7100001000;

// The body of one function made of `words`, compiled as the build compiles lifted C.
std::string assembly_of(std::initializer_list<std::uint32_t> words) {
    std::string body;
    Address address = start;
    for (const std::uint32_t word : words) {
        body += lift_words(word, address, start, start + 4 * words.size()).text + "\n";
        address += 4;
    }
    const test::Scratch scratch;
    scratch.write(
        "f.c",
        fmt::format("#include \"runtime.h\"\n#include \"rt_ext.h\"\nvoid f(Ctx *c) {{\n{}}}\n",
                    body));
    const Path runtime = test::repository() / "runtime";
    const auto flags = compile::run_flags(
        util::Target::linux, {runtime / "freestanding", runtime, scratch.path()},
        [](std::string_view) {}, target::Processor::current());
    test::output_of(Command{.program = test::llvm_tool("clang"), .folder = scratch.path()}
                        .add("-S", "-O2")
                        .add_all(flags)
                        .add("f.c", "-o", "f.s"));
    return scratch.read("f.s");
}

// Stores to the lowest bytes of v0, which lies 256 bytes into the context.
std::size_t stores_to_v0(std::string_view assembly) {
    static const std::regex store(R"(^\s+\S+\s+%\w+, 256\(%\w+\)$)");
    std::size_t count = 0;
    for (const std::string_view line : split_lines(assembly))
        count += std::regex_match(line.begin(), line.end(), store);
    return count;
}

TEST(LiftedFloatingPoint, StoresOnlyTheLastResultOfARegister) {
    const struct {
        std::string_view instructions;
        std::uint32_t first, second;  // the second overwrites the first's result
    } cases[] = {
        {"fmul s0, s1, s2; fmul s0, s0, s2", 0x1e220820, 0x1e220800},
        {"fmadd s0, s1, s2, s3; fmadd s0, s1, s2, s0", 0x1f020c20, 0x1f020020},
        {"fmul v0.4s, v1.4s, v2.4s; fmul v0.4s, v0.4s, v2.4s", 0x6e22dc20, 0x6e22dc00},
        {"fmla v0.4s, v1.4s, v2.4s; fmla v0.4s, v1.4s, v3.4s", 0x4e22cc20, 0x4e23cc20},
    };
    for (const auto& [instructions, first, second] : cases) {
        const std::string assembly = assembly_of({first, second});
        EXPECT_EQ(stores_to_v0(assembly), 1u) << instructions << "\n" << assembly;
    }
}

}  // namespace
}  // namespace ks::lifter
