/*
 * Turns GLSL text into SPIR-V words through glslang's C interface. ks_glsl_to_spirv clears its
 * results, has glslang started, maps the stage number and passes the input to compile, which
 * preprocesses, parses, links and generates in that order. Text for the caller goes through one
 * Messages object, where a later message replaces an earlier one. The words leave as a malloc
 * block that the caller owns until it hands it to ks_spirv_free.
 */
#include "shader_compiler/ks_glslang.h"

#include <glslang/Include/glslang_c_interface.h>
#include <glslang/Public/resource_limits_c.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "gfx/shader/stage.h"
#include "shader_compiler/process_start.h"

namespace {

using ks::gfx::nvn_shader_stage;

// Used twice, for the parse through the input and again for the link, so that both apply the same
// rules.
constexpr auto vulkan_rules =
    static_cast<glslang_messages_t>(GLSLANG_MSG_SPV_RULES_BIT | GLSLANG_MSG_VULKAN_RULES_BIT);

// The deleter is a function pointer, so an owner must be given glslang's matching delete function.
// It is not called for a null pointer.
template <class T>
using Owned = std::unique_ptr<T, void (*)(T*)>;

// The caller's buffer for messages, which may be absent.
class Messages {
public:
    // A null buffer gets size 0, with which snprintf writes nothing and accepts the null, so the
    // setters need no check. A real buffer starts as an empty string.
    Messages(char* text, std::size_t size) : text_(text), size_(text ? size : 0) { set(""); }

    // Cuts what does not fit and still ends it with a zero: a buffer of 8 keeps 7 characters.
    void set(const char* first, const char* second = "") {
        std::snprintf(text_, size_, "%s%s", first, second);
    }

    void set_bad_stage(unsigned stage) {
        std::snprintf(text_, size_,
                      "stage %d is not vertex (0), fragment (1), tessellation control (3) / "
                      "evaluation (4) or compute (5)",
                      static_cast<int>(stage));
    }

private:
    char* text_;
    std::size_t size_;
};

// The caller's number may match no enumerator at all, so the default case catches such numbers
// along with the geometry stage.
std::optional<glslang_stage_t> glslang_stage(nvn_shader_stage stage) {
    switch (stage) {
    case nvn_shader_stage::vertex: return GLSLANG_STAGE_VERTEX;
    case nvn_shader_stage::fragment: return GLSLANG_STAGE_FRAGMENT;
    case nvn_shader_stage::tess_control: return GLSLANG_STAGE_TESSCONTROL;
    case nvn_shader_stage::tess_evaluation: return GLSLANG_STAGE_TESSEVALUATION;
    case nvn_shader_stage::compute: return GLSLANG_STAGE_COMPUTE;
    default: return std::nullopt;
    }
}

// Holds the caller's pointer, not a copy, so the text must outlive the compilation. Version 460
// serves text without a #version line.
glslang_input_t compile_input(glslang_stage_t stage, const char* glsl) {
    return {.language = GLSLANG_SOURCE_GLSL,
            .stage = stage,
            .client = GLSLANG_CLIENT_VULKAN,
            .client_version = GLSLANG_TARGET_VULKAN_1_3,
            .target_language = GLSLANG_TARGET_SPV,
            .target_language_version = GLSLANG_TARGET_SPV_1_6,
            .code = glsl,
            .default_version = 460,
            .default_profile = GLSLANG_NO_PROFILE,
            .messages = vulkan_rules,
            .resource = glslang_default_resource()};
}

// The words from malloc, or null.
std::uint32_t* compile(const glslang_input_t& input, std::size_t& count, Messages& messages) {
    const Owned<glslang_shader_t> shader(glslang_shader_create(&input), glslang_shader_delete);
    if (!shader) {
        messages.set("glslang_shader_create failed");
        return nullptr;
    }
    // Parsing works on the preprocessed text, so the order is fixed, and a failed preprocess skips
    // the parse.
    if (!glslang_shader_preprocess(shader.get(), &input) ||
        !glslang_shader_parse(shader.get(), &input)) {
        // The logs belong to the shader, so they are copied out before the return destroys it.
        messages.set(glslang_shader_get_info_log(shader.get()),
                     glslang_shader_get_info_debug_log(shader.get()));
        return nullptr;
    }

    // Declared after the shader and so destroyed before it, as glslang demands of a program and
    // the shaders linked into it.
    const Owned<glslang_program_t> program(glslang_program_create(), glslang_program_delete);
    glslang_program_add_shader(program.get(), shader.get());
    if (!glslang_program_link(program.get(), vulkan_rules)) {
        messages.set(glslang_program_get_info_log(program.get()),
                     glslang_program_get_info_debug_log(program.get()));
        return nullptr;
    }

    glslang_program_SPIRV_generate(program.get(), input.stage);
    if (const char* warnings = glslang_program_SPIRV_get_messages(program.get()))
        messages.set(warnings);
    // Counted in words, not bytes: 300 words need 1,200 bytes. A size of 0 gives a null pointer,
    // and count is then left alone.
    const std::size_t size = glslang_program_SPIRV_get_size(program.get());
    auto* words =
        static_cast<std::uint32_t*>(size ? std::malloc(size * sizeof(std::uint32_t)) : nullptr);
    if (words) {
        glslang_program_SPIRV_get(program.get(), words);
        count = size;
    }
    return words;
}

}  // namespace

// Both result pointers are written unchecked and must not be null. They are cleared before the
// first step that can fail, so an answer of 0 comes with null and 0.
int ks_glsl_to_spirv(unsigned stage, const char* glsl, std::uint32_t** words,
                     std::size_t* word_count, char* err, std::size_t err_size) {
    Messages messages(err, err_size);
    *words = nullptr;
    *word_count = 0;
    if (!ks::shader_compiler::start_glslang_once())
        messages.set("glslang_initialize_process failed");
    else if (const auto mapped = glslang_stage(nvn_shader_stage{stage}))
        *words = compile(compile_input(*mapped, glsl), *word_count, messages);
    else
        messages.set_bad_stage(stage);
    return *words != nullptr;
}

void ks_spirv_free(const void* words) { std::free(const_cast<void*>(words)); }
