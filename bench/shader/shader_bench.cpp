// Translating a shader against compiling the result with glslang, on one thread.
#include <benchmark/benchmark.h>

#include "sample/shader_asm/assembler.h"
#include "shader_compiler/ks_glslang.h"
#include "tests/support/support.h"
#include "tests/support/textures/race.h"

namespace ks::gfx {
namespace {

// A fragment stage that adds up some lights, 16 instructions each.
std::string lighting(int lights) {
    std::string source = ".stage fragment; IPA R20, position.w; MUFU.RCP R20, R20\n";
    // Each light gets a label of its own, or the branches would clash. Light 9 reads its constants
    // at offset 36 and texture t1, since the textures repeat after eight. A squared distance above
    // the limit in c[5] skips the light's colour.
    for (int light = 0; light < lights; ++light) {
        source += fmt::format(R"(
            IPA R4, attr0.x, R20; IPA R5, attr0.y, R20; FADD R6, R4, -c[3][{1}]; FADD R7, R5, -c[4][{1}]
            FMUL R8, R6, R6; FFMA R8, R7, R7, R8; FSETP.GT P0, R8, c[5][{1}]; @P0 BRA unlit{0}
            MUFU.RSQ R8, R8; TEXS R10, R12, R4, R5, t{2}; FMUL.SAT R8, R8, R13; XMAD R9, R9, 3, R8
            FFMA R0, R10, R8, R0; FFMA R1, R11, R8, R1; FFMA R2, R12, R8, R2
            unlit{0}: FMNMX R3, R3, R8, !PT
        )",
                              light, 4 * light, light % 8);
    }
    return source + "EXIT";
}

// The goal is under 0.1.
void translate(benchmark::State& state) {
    const shader_asm::Shader shader = test::must(shader_asm::assemble(lighting(state.range())));
    mx_stage_input input = shader.translator_input();
    input.vulkan = true;
    // Shared by the two timed sides: the translation fills it and `compile` reads its GLSL, so a
    // translation has to come first.
    mx_stage_output output;
    const auto compile = [&] {
        std::uint32_t* words;
        std::size_t count;
        if (!ks_glsl_to_spirv(static_cast<unsigned>(input.stage), output.glsl.c_str(), &words,
                              &count, nullptr, 0))
            throw std::runtime_error("the shader was not compiled");
        // Each compile hands out new words, so they are given back here, within the timed work.
        ks_spirv_free(words);
    };
    // Translation time over compile time: 1 ms against 20 ms gives 0.05.
    state.counters["time_vs_glslang"] =
        test::time_ratio(state, [&] { mx_translate_stage(input, output); }, compile);
}
BENCHMARK(translate)->ArgName("lights")->Arg(1)->Arg(16)->Arg(128);

}  // namespace
}  // namespace ks::gfx
