// What the Linux library exports, as the linker's own symbol lister reads it.
#include <gmock/gmock.h>

#include "base/text.h"
#include "tests/support/support.h"

namespace ks {
namespace {

TEST(ShaderCompilerLibrary, ExportsItsTwoFunctionsAndNothingElse) {
    const std::string symbols = test::output_of(
        Command{test::llvm_tool("llvm-nm")}.add("--dynamic", "--defined-only", "--just-symbol-name",
                                                test::build_folder() / "bin/libks_glslang.so"));
    EXPECT_THAT(split_lines(symbols), testing::ElementsAre("ks_glsl_to_spirv", "ks_spirv_free"));
}

}  // namespace
}  // namespace ks
