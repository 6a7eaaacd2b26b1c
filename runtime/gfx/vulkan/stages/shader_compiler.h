// The shader compiler library, loaded at the renderer's start from beside the program: GLSL in,
// SPIR-V out. Safe from several threads at once, as the library is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    // The library's file name on this system, as the texts that it is missing name it.
    static const std::string& file_name();
    ~ShaderCompiler();

    // The words, or the compiler's messages as the error.
    Result<std::vector<std::uint32_t>> compile(CompileStage stage, const std::string& glsl) const;

    // A module of the device, or null after the compiler's messages were printed under `label`.
    // The one road from a text of the renderer's own to a module: its SPIR-V file in the shader
    // cache when there is a usable one, else the compiler, whose words are kept there. Words
    // just compiled that the driver refuses end the host.
    VkShaderModule module(const Device& device, CompileStage stage, const std::string& glsl,
                          const char* label) const;

    // The shader cache folder whose "spv" folder keeps the SPIR-V of the texts above. Set at the
    // renderer's start, before the first module is made; none keeps no files.
    void keep_spirv_in(std::optional<Path> cache) { spirv_cache_ = std::move(cache); }

private:
    using Compile = int (*)(unsigned, const char*, std::uint32_t**, std::size_t*, char*,
                            std::size_t);
    using Free = void (*)(const void*);

    ShaderCompiler(Compile compile, Free free) : compile_(compile), free_(free) {}

    Compile compile_;
    Free free_;
    std::optional<Path> spirv_cache_;
};

}  // namespace ks::gfx::vk
