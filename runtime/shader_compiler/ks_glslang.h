// The two functions of the shared library ks_glslang, which compiles GLSL to SPIR-V 1.6 for
// Vulkan 1.3. The host loads the library at run time and looks them up by name.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Compiles one shader; `stage` is an nvn_shader_stage other than geometry. Answers 1 with the
// words, or 0. Unless `err` is null it receives the compiler's messages, also on success. Safe
// from several threads at once.
[[gnu::visibility("default")]] int ks_glsl_to_spirv(unsigned stage, const char* glsl,
                                                    std::uint32_t** words, std::size_t* word_count,
                                                    char* err, std::size_t err_size);

// The words come from the library's heap, which need not be the caller's. Null is allowed.
[[gnu::visibility("default")]] void ks_spirv_free(const void* words);
}
