// The host finds the library by its file name, beside the program, and its two functions by name.
#include <windows.h>

#include <gmock/gmock.h>

#include "shader_compiler/ks_glslang.h"

namespace ks {
namespace {

TEST(ShaderCompilerLibrary, IsFoundByNameWithItsTwoFunctions) {
    const HMODULE library = ::LoadLibraryW(L"ks_glslang.dll");
    ASSERT_NE(library, nullptr);
    // decltype only takes the signature from the header, so the test needs no import of the
    // function and its call still follows any change there.
    const auto compile = reinterpret_cast<decltype(&ks_glsl_to_spirv)>(
        reinterpret_cast<void*>(::GetProcAddress(library, "ks_glsl_to_spirv")));
    const auto release = reinterpret_cast<decltype(&ks_spirv_free)>(
        reinterpret_cast<void*>(::GetProcAddress(library, "ks_spirv_free")));
    ASSERT_NE(compile, nullptr);
    ASSERT_NE(release, nullptr);
    // The functions of glslang itself must stay inside the library.
    EXPECT_EQ(::GetProcAddress(library, "glslang_initialize_process"), nullptr);

    std::uint32_t* words = nullptr;
    std::size_t count = 0;
    char messages[256] = "";
    ASSERT_EQ(compile(5, "layout(local_size_x = 1) in; void main() {}", &words, &count, messages,
                      sizeof messages),
              1)
        << messages;
    EXPECT_EQ(words[0], 0x07230203u);
    // The words go back through the library's own function, and before FreeLibrary, after which
    // that pointer may lead to unmapped code.
    release(words);
    ::FreeLibrary(library);
}

}  // namespace
}  // namespace ks
