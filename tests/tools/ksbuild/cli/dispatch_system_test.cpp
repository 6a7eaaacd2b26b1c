/*
 * Checks the command line of ksbuild: first how parse_invocation takes out the program number,
 * then what the built program says and returns when it is run with arguments that must fail.
 */
#include "cli/dispatch.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace ks::cli {
namespace {

TEST(CommandLine, TheProgramNumberMayStandAnywhere) {
    // Just the first --program and its value are taken out; the second pair stays among the
    // arguments. A plus sign before the number is accepted.
    const Invocation call =
        test::must(parse_invocation({"--program", "+7", "tables", "--program", "2"}));
    EXPECT_EQ(call.program, 7u);
    EXPECT_EQ(call.arguments, (util::Arguments{"--program", "2"}));
}

TEST(CommandLine, AFailureIsOneLineAndStatusOne) {
    const std::string usage_text = usage().error();
    // 4294967296 is 2^32, one more than 32 bits can hold. A write to /dev/full fails, so those
    // cases check that lost output does not pass for success.
    const std::pair<std::string, std::string> cases[] = {
        {"", usage_text},
        {"SHA256 /dev/null", usage_text},
        {"--repo . sha256", usage_text},
        {"nso2elf a", usage_text},
        {"sha256 /dev/null --program", "--program needs a number"},
        {"--program 4294967296 sha256 /dev/null", "--program needs a number"},
        {"sha256 /no/file", "/no/file: No such file or directory"},
        {"lprof --all", usage_text},
        {"lprof /dev/null 6 -1", "lprof: -1 is not a count"},
        {"fps-census /dev/null", usage_text},
        {"fps-census /dev/null /dev/null --repo /no",
         "/no/build/gen_eh/fps_sites.txt: No such file or directory"},
        {"fps-census /bin/sh /dev/null /dev/null", "/bin/sh: not valid UTF-8"},
        {"check-freestanding --seed x", "--seed x: a number"},
        {"smoke --target amiga", "--target amiga: linux, windows or macos"},
        {"nso2elf /dev/null out", "not an NSO file"},
        {"sha256 /dev/null >/dev/full", "No space left on device"},
        {"mods-tree /no/mods >/dev/full", "No space left on device"},
    };
    for (const auto& [arguments, message] : cases) {
        // The shell takes the word after its script as $0, here the path of ksbuild, so a case may
        // also hold redirections.
        const RunOutput output =
            run_captured({"sh", {"-c", "\"$0\" " + arguments, test::program("ksbuild")}});
        EXPECT_EQ(output.text, "ksbuild: " + message + "\n") << arguments;
        EXPECT_EQ(output.code, 1) << arguments;
    }
}

}  // namespace
}  // namespace ks::cli
