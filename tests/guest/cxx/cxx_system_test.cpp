// Lifted C++ programs on the host's run time.
#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;

const Path language_source = "tests/guest/cxx/testdata/language.cpp";

TEST(GuestCxx, AProgramPrintsWhatItsNativeBuildPrints) {
    const Scratch folder;
    output_of(Command{repository() / "deps/llvm/bin/clang++"}.add(
        "-std=c++23", "-O1", "-DNATIVE", repository() / language_source, "-o", folder / "native"));
    const std::string expected = output_of(Command{folder / "native"});

    const GuestProgram program({language_source});
    for (const char* store : {"fiber", "table"}) {
        const GuestRun run = program.run({.environment = {{"KS_EH_STATE", store}}});
        EXPECT_EQ(run.printed(), expected) << store;
        EXPECT_THAT(run.output, ContainsRegex("throw #1 of 6Tagged at 0x71.*, 4 frames up\n"));
        EXPECT_THAT(run.output, testing::Not(HasSubstr("throw #4")));
    }
}

}  // namespace
}  // namespace ks::test
