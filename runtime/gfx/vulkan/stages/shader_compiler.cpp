/*
 * Loads the GLSL compiler from a shared library and turns texts into SPIR-V words or Vulkan shader
 * modules. load() looks up the two entry points and keeps the library open, so the function
 * pointers in a ShaderCompiler stay valid. module() tries the SPIR-V file in the cache folder
 * first, then falls back to compile() and writes the new words there.
 */
#include "gfx/vulkan/stages/shader_compiler.h"

#include <deque>
#include <mutex>

#include "base/process.h"
#include "core/trace.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/stages/files/stage_files.h"
#include "platform/library.h"

namespace ks::gfx::vk {
namespace {

// The message buffer is on the stack of each compile() call, so calls on several threads do not
// share it.
constexpr std::size_t message_room = 2000;

}  // namespace

const std::string& ShaderCompiler::file_name() {
    static const std::string name = platform::library_file_name("ks_glslang");
    return name;
}

Result<std::unique_ptr<ShaderCompiler>> ShaderCompiler::load() {
    const Path beside = own_program_path().parent_path() / file_name();
    // An error from this test counts as not found. A library that is there but fails to open is
    // returned as an error, with no second try by name.
    if (std::error_code ignored; std::filesystem::exists(beside, ignored))
        return load(beside);
    return load(file_name());
}

Result<std::unique_ptr<ShaderCompiler>> ShaderCompiler::load(const Path& path) {
    Result<platform::Library> library = platform::Library::open(path.string());
    if (!library)
        return std::unexpected(library.error());
    auto* const compile = library->symbol<std::remove_pointer_t<Compile>>("ks_glsl_to_spirv");
    auto* const free = library->symbol<std::remove_pointer_t<Free>>("ks_spirv_free");
    if (!compile || !free)
        return fail("{} lacks ks_glsl_to_spirv or ks_spirv_free", path.string());
    // Never unloaded, not even as the process ends: the compiler keeps tables for the life of the
    // process, and what they hold stays reachable through the library's own data.
    static auto* const kept = new std::deque<platform::Library>;
    // Guards the deque against two loads at once.
    static std::mutex keeping;
    const std::scoped_lock lock(keeping);
    kept->push_back(*std::move(library));
    return std::unique_ptr<ShaderCompiler>(new ShaderCompiler(compile, free));
}

ShaderCompiler::~ShaderCompiler() = default;

Result<std::vector<std::uint32_t>> ShaderCompiler::compile(CompileStage stage,
                                                           const std::string& glsl) const {
    std::uint32_t* words = nullptr;
    std::size_t count = 0;
    char messages[message_room] = {};
    if (!compile_(static_cast<unsigned>(stage), glsl.c_str(), &words, &count, messages,
                  sizeof messages)) {
        free_(words);
        return fail("{}", messages);
    }
    // Copied before the library's buffer is released through the library's own free function.
    std::vector<std::uint32_t> result(words, words + count);
    free_(words);
    return result;
}

VkShaderModule ShaderCompiler::module(const Device& device, CompileStage stage,
                                      const std::string& glsl, const char* label) const {
    const auto create = [&](std::span<const std::uint32_t> words, VkShaderModule& module) {
        const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                            .codeSize = words.size_bytes(),
                                            .pCode = words.data()};
        return device.calls().vkCreateShaderModule(device.handle(), &info, nullptr, &module);
    };
    const auto named = [&](VkShaderModule module) {
        device.name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(module), label);
        return module;
    };
    std::optional<Path> file;
    // The hash covers the stage as well as the text, so one text compiled for two stages is kept
    // apart.
    if (spirv_cache_)
        file = spirv_path(*spirv_cache_, spirv_hash(glsl, static_cast<std::uint32_t>(stage)));
    // No usable file, or words the driver refuses, leads on to the compiler, whose words are then
    // written to the same path.
    if (file)
        if (const auto words = read_spirv(*file)) {
            VkShaderModule module = VK_NULL_HANDLE;
            if (create(*words, module) == VK_SUCCESS)
                return named(module);  // else compiled again
        }
    const Result<std::vector<std::uint32_t>> words = compile(stage, glsl);
    if (!words) {
        core::buffered_printf("nvn_vk: %s: glslang rejected the translated text: %s\n", label,
                              words.error().c_str());
        return VK_NULL_HANDLE;
    }
    // A failed write is ignored: the module is made from the words in memory, and only a later
    // start may have to compile again.
    if (file)
        (void)write_spirv(*file, *words);
    VkShaderModule module = VK_NULL_HANDLE;
    if (const VkResult result = create(*words, module); result != VK_SUCCESS)
        check_failed("vkCreateShaderModule(V.device, &ci, NULL, &mod)", result);
    return named(module);
}

}  // namespace ks::gfx::vk
