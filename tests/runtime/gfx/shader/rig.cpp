/*
 * Turns a job's assembly into checked shaders and runs them. Each source is assembled and
 * translated twice, for OpenGL and for Vulkan; the Vulkan text becomes SPIR-V that spirv-val must
 * accept, and the OpenGL stages are linked together. run passes the Vulkan stages on, while
 * compile stops after the checks.
 */
#include "tests/runtime/gfx/shader/rig.h"

#include "sample/shader_asm/assembler.h"
#include "shader_compiler/ks_glslang.h"
#include "tests/support/support.h"

namespace ks::gfx::test {
namespace {

// Nothing for a shuffle in OpenGL, which has none.
std::optional<BuiltStage> translate(const Job& job, const std::string& source, bool vulkan) {
    const shader_asm::Shader shader = ks::test::must(shader_asm::assemble(source));
    BuiltStage stage{.input = shader.translator_input()};
    mx_stage_input& input = stage.input;
    // In Vulkan each stage has 40 bindings to itself: for stage number 1 constants and textures
    // start at 40, storage at 60, images at 72, and the marks are at 78.
    const unsigned base = vulkan ? 40 * static_cast<unsigned>(shader.stage) : 0;
    input.vulkan = vulkan;
    input.cb_binding_base = base;
    input.sb_binding_base = base + 20;
    input.img_binding_base = vulkan ? base + 32 : 0;
    input.tex_binding_base = base;
    input.wm_enabled = shader.stage == nvn_shader_stage::compute;
    input.wm_binding = base + 38;
    input.prev_cb_binding_base = 80;
    // Comes after the defaults, so that a job can override them.
    job.adjust(input);

    const bool translated = mx_translate_stage(input, stage.output, job.settings);
    // The stage outlives the shader assembled here, so it keeps its own constants and drops the
    // rest.
    input.code = input.const_data = {};
    stage.constants = shader.constants;
    if (translated)
        return stage;
    if (!vulkan && stage.output.fail_construct == "SHFL")
        return std::nullopt;
    throw std::runtime_error(stage.output.fail_detail);
}

Words valid_spirv(const BuiltStage& stage) {
    std::uint32_t* words = nullptr;
    std::size_t count = 0;
    char error[2000];
    if (!ks_glsl_to_spirv(static_cast<unsigned>(stage.input.stage), stage.output.glsl.c_str(),
                          &words, &count, error, sizeof error))
        throw std::runtime_error(error + stage.output.glsl);
    // Copied so that the library's buffer can be released at once.
    const Words spirv(words, words + count);
    ks_spirv_free(words);

    const ks::test::Scratch folder;
    const Path file = folder.write(
        "stage.spv", ByteView(reinterpret_cast<const std::uint8_t*>(spirv.data()), 4 * count));
    ks::test::output_of(Command{"spirv-val"}.add("--target-env", "vulkan1.3", file));
    return spirv;
}

std::vector<BuiltStage> build(const Job& job) {
    std::vector<BuiltStage> for_opengl, for_vulkan;
    for (const std::string& source : job.stages) {
        if (auto stage = translate(job, source, false))
            for_opengl.push_back(*stage);
        // For Vulkan translate either returns a stage or throws, so the result can be
        // dereferenced.
        BuiltStage& stage = for_vulkan.emplace_back(*translate(job, source, true));
        stage.spirv = valid_spirv(stage);
    }
    // If a shuffle left out a stage, the set is incomplete and is not linked.
    if (for_opengl.size() == job.stages.size())
        link_in_opengl(for_opengl);
    return for_vulkan;
}

}  // namespace

Outcome run(const Job& job) { return run_in_vulkan(job, build(job)); }

void compile(const Job& job) { build(job); }

}  // namespace ks::gfx::test
