// The shader compiler library as the Windows build names it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gfx/vulkan/prepare/mode/prepare_shaders.h"
#include "tests/runtime/gfx/vulkan/windows/support.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;

// Without it the mode names the file that Windows would load, in a folder of any name.
TEST(CompilerLibrary, PrepareShadersNamesTheFileThatWindowsLoads) {
    ks::test::Scratch scratch;
    PrepareShadersSettings settings{.store = scratch / test::odd_name, .cache = scratch / "cache"};
    settings.compiler = scratch / test::odd_name / "ks_glslang.dll";
    test::Printed printed;
    EXPECT_EQ(prepare_shaders(settings).exit_code, prepared_nothing);
    EXPECT_THAT(printed.take(), HasSubstr("prepare-shaders: ks_glslang.dll cannot be loaded (the "
                                          "build puts it beside the program)"));
}

}  // namespace
}  // namespace ks::gfx::vk
