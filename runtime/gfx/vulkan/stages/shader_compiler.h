// The shader compiler library, loaded at the renderer's start from beside the program: GLSL in,
// SPIR-V out. Safe from several threads at once, as the library is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/result.h"
#include "gfx/vulkan/device/device.h"

namespace ks::gfx::vk {

// The library's stage numbers.
enum class CompileStage : unsigned {
    vertex = 0,
    fragment = 1,
    tess_control = 3,
    tess_evaluation = 4,
    compute = 5,
};

class ShaderCompiler {
public:
    // The library beside the program, else wherever the system finds it by name.
    static Result<std::unique_ptr<ShaderCompiler>> load();
    static Result<std::unique_ptr<ShaderCompiler>> load(const Path& library);
    ~ShaderCompiler();

    // The words, or the compiler's messages as the error.
    Result<std::vector<std::uint32_t>> compile(CompileStage stage, const std::string& glsl) const;

    // A module of the device, or null after the compiler's messages were printed under `label`.
    VkShaderModule module(const Device& device, CompileStage stage, const std::string& glsl,
                          const char* label) const;

private:
    using Compile = int (*)(unsigned, const char*, std::uint32_t**, std::size_t*, char*,
                            std::size_t);
    using Free = void (*)(const void*);

    ShaderCompiler(void* library, Compile compile, Free free)
        : library_(library), compile_(compile), free_(free) {}

    void* library_;
    Compile compile_;
    Free free_;
};

}  // namespace ks::gfx::vk
