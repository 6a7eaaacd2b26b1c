/*
 * Hands self-made shaders to the nvnProgramSetShaders calls and checks the program records,
 * console reports and dump files that come out. Each shader is sorted into one stage of the
 * program's record, which the tests read back through record_at. The first word of the machine
 * code, or the first line of assembly text, decides the stage. Serial numbers start again with
 * each Nvn, so tests that expect "program #1" build their own.
 */
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

using enum nvn_shader_stage;

// The type sits from bit 10 upwards in the first word, and the rest is filler. Type 6 gives 6 <<
// 10 = 0x1800, the header quoted in an error message further down.
Bytes code_of_type(std::uint32_t type) {
    Bytes code(96, 0xC0);
    store(code.data(), type << 10);
    return code;
}

TEST(NvnPrograms, MachineCodeGoesToTheStageOfItsHeader) {
    Nvn nvn;
    for (const auto& [type, stage] : {std::pair{1, vertex},
                                      {2, tess_control},
                                      {3, tess_evaluation},
                                      {4, geometry},
                                      {5, fragment}}) {
        const Bytes code = code_of_type(type);
        const auto& program = record_at<nvn::ProgramObject>(nvn.program(
            {{.code = code, .constants = bytes_of("consts"), .tessellation = {.mode = 7}}}));
        // The same Nvn serves the whole loop, so serials count up from 1. They equal the type only
        // while the table lists 1 to 5 in order.
        EXPECT_EQ(program.serial, unsigned(type));
        EXPECT_EQ(std::ranges::count_if(program.stages, &ProgramStage::present), 1);
        EXPECT_EQ(program.stage(stage).code.text(), ByteView(code).text());
        EXPECT_EQ(program.stage(stage).constants.text(), "consts");
        // Each shader is given mode 7, but only the tessellation evaluation stage keeps it.
        EXPECT_EQ(program.stage(stage).tessellation.mode, stage == tess_evaluation ? 7u : 0u);
    }
}

TEST(NvnPrograms, ComputeCodeStartsAtItsOwnOffset) {
    Nvn nvn;
    const ShaderSections shader = nvn.sections_of({.code = bytes_of("--------code"),
                                                   .constants = bytes_of("consts"),
                                                   .compute = {{{8, 4, 2}, 64, 32}}});
    // These two words place the code: it starts 8 bytes in and is 4 bytes long, which skips the
    // dashes and leaves "code".
    store(shader.control + 1800, 8);
    store(shader.control + 1784, 4);
    const std::array<const void*, 3> extended = {shader.data, shader.control, nullptr};
    const NvnObject object = nvn.object();
    nvn.call("nvnProgramSetShadersExt", object, 1, &extended);
    const ProgramStage& stage = record_at<nvn::ProgramObject>(object).stage(compute);
    EXPECT_EQ(stage.code.text(), "code");
    EXPECT_EQ(stage.constants.text(), "consts");
    EXPECT_THAT(stage.compute, FieldsAre(ElementsAre(8, 4, 2), 64, 32));
}

TEST(NvnPrograms, AssemblyBuffersAreRenumberedAndStoresAreFound) {
    const std::string rest =
        "STORAGE sbo_buf0[] = { program.storage[5] };\n"
        "STORAGE sbo_buf1[] = { program.storage[2] };\n"
        "LDB.U32 R0, sbo_buf1[0];\nSTB.U32 R0, sbo_buf0[0];\nprogram.buffer[";
    const std::string text =
        "!!NVfp5.0\nprogram.buffer[17] program.buffer[3][1] program.buffer[17]\n" + rest;
    Nvn nvn;
    const auto& program =
        record_at<nvn::ProgramObject>(nvn.program({{.code = code_of_type(5), .text = text}}));
    // Buffers are renumbered by first use: 17 becomes 0 and 3 becomes 1, and {17, 3} leads back to
    // the old numbers. The masks have one bit per storage buffer: 2 and 5 are used, 0x04 + 0x20 =
    // 0x24, while STB writes through sbo_buf0 to buffer 5 alone, 0x20.
    EXPECT_THAT(
        program.stage(fragment).assembly,
        FieldsAre("!!NVfp5.0\nprogram.buffer[0] program.buffer[1][1] program.buffer[0]\n" + rest,
                  ElementsAre(17, 3), 0x24, 0x20));
    EXPECT_TRUE(program.stage(fragment).has_code());
    EXPECT_THAT(nvn::front_end().nvn_gl_print_stats(),
                EndsWith("uses in fragment programs (n:count): 3:1 17:2\n"
                         "nvn_gl: program.storage[n] uses (n:count): 2:1 5:1\n"));
}

TEST(NvnPrograms, RewrittenTextMayGrow) {
    std::string text = "!!NVvp5.0\n", expected = text;
    // Numbers 20 to 35 take slots 0 to 15, so number 1 gets slot 16. Its 284 uses grow by one
    // character each and only ten others shrink, so the result does not fit in the length of the
    // input.
    for (int i = 0; i < 300; ++i) {
        text += fmt::format("program.buffer[{}]", i < 16 ? 20 + i : 1);
        expected += fmt::format("program.buffer[{}]", std::min(i, 16));
    }
    Nvn nvn;
    EXPECT_EQ(
        record_at<nvn::ProgramObject>(nvn.program({{.text = text}})).stage(vertex).assembly.text,
        expected);
}

TEST(NvnPrograms, NewShadersReplaceEveryOldStage) {
    Nvn nvn;
    const NvnObject object = nvn.program({{.code = code_of_type(1)}, {.code = code_of_type(5)}});
    nvn_program& program = record_at<nvn::ProgramObject>(object);
    // Without something attached to the old vertex stage, the checks below could not tell a
    // replaced stage from one that was merely updated.
    program.stage(vertex).attachment.ensure<int>();
    const ShaderSections shader = nvn.sections_of({.code = code_of_type(1)});
    nvn.call("nvnProgramSetShaders", object, 1, &shader);
    EXPECT_TRUE(program.stage(vertex).present());
    EXPECT_FALSE(program.stage(vertex).attachment.get<int>());
    EXPECT_FALSE(program.stage(fragment).present());

    nvn.call("nvnProgramFinalize", object);
    nvn.call("nvnQueueFinish", nvn.queue());
    EXPECT_THAT(nvn.calls(),
                ElementsAre("program_set", "program_set", "release program", "finish"));
    EXPECT_FALSE(program.stage(vertex).present());
}

TEST(NvnPrograms, WhatIsNotUnderstoodIsReportedAndLeftOut) {
    Nvn nvn;
    const std::array shaders = {ShaderSections{}, nvn.sections_of({.text = "!!NVfp5"}),
                                nvn.sections_of({.code = code_of_type(6)}),
                                ShaderSections{nullptr, nvn.sections_of({}).control}};
    const NvnObject object = nvn.object();
    EXPECT_EQ(
        console_of([&] { nvn.call("nvnProgramSetShaders", object, shaders.size(), &shaders); }),
        "nvn_gl: nvnProgramSetShaders: shader 0 of program #1 has no recognisable control section\n"
        "nvn_gl: program #1: shader text of unknown kind '!!NVfp5'\n"
        "nvn_gl: program #1 shader 2: unexpected program header 00001800, code size 96\n"
        "nvn_gl: program #1 shader 3: no text and no recognisable code section\n");
    EXPECT_TRUE(
        std::ranges::none_of(record_at<nvn::ProgramObject>(object).stages, &ProgramStage::present));
}

TEST(NvnPrograms, SixStagesAtMostAndOnlyTheLowHalfOfTheCountAreTaken) {
    Nvn nvn;
    std::vector<ShaderSections> shaders;
    for (const std::uint32_t type : {1, 2, 3, 4, 1, 1, 5, 5})
        shaders.push_back(nvn.sections_of({.code = code_of_type(type)}));
    // The low half of the count is read with its sign: ~0ull << 32 | 2 gives 2, 1ull << 32 gives 0
    // and clears the stages of the case before, and ~0ull gives -1, which takes no shader instead
    // of six.
    const struct {
        std::uint64_t count;
        std::vector<nvn_shader_stage> stages;
    } cases[] = {
        {8, {vertex, geometry, tess_control, tess_evaluation}},
        {~0ull << 32 | 2, {vertex, tess_control}},
        {1ull << 32, {}},
        {~0ull, {}},
    };
    const NvnObject object = nvn.object();
    for (const auto& [count, expected] : cases) {
        nvn.call("nvnProgramSetShaders", object, count, shaders.data());
        std::vector<nvn_shader_stage> present;
        // Stages are collected in enumeration order, with geometry before the tessellation stages,
        // so the expected lists follow that order too.
        for (std::uint32_t stage = 0; stage < shader_stage_count; ++stage) {
            if (record_at<nvn::ProgramObject>(object).stage(nvn_shader_stage{stage}).present())
                present.push_back(nvn_shader_stage{stage});
        }
        EXPECT_EQ(present, expected) << count;
    }
}

TEST(NvnPrograms, AShaderIsReadOnlyWhereItsMemoryIs) {
    using platform::page_size;
    Nvn nvn;
    const platform::Mapping memory = must(platform::Mapping::reserve(16 * page_size));
    must(platform::commit(memory.address(), 4 * page_size));
    std::uint8_t* const committed_end = memory.data() + 4 * page_size;
    std::uint8_t* const reserved = memory.data() + 8 * page_size;

    const ShaderSections text = nvn.sections_of({.text = "!!NVvp5.0\nEND\n"});
    std::memcpy(memory.data(), text.control, control_section_size);
    // Byte 20 of the control section holds the offset of the text from the section's start. Eight
    // pages lead into memory that is reserved but not committed.
    store(memory.data() + 20, std::uint32_t(reserved - memory.data()));

    // The program header can be read, but not the code behind it.
    ShaderSections code = nvn.sections_of({.code = code_of_type(1)});
    // Only 64 bytes fit before the boundary while the code alone has 96, so reading all of it
    // would touch a page that is not committed.
    std::memcpy(committed_end - 64, code.data, 64);
    code.data = committed_end - 64;

    const std::array shaders = {ShaderSections{nullptr, reserved},
                                ShaderSections{nullptr, memory.data()}, code};
    const NvnObject object = nvn.object();
    EXPECT_EQ(
        console_of([&] { nvn.call("nvnProgramSetShaders", object, shaders.size(), &shaders); }),
        "nvn_gl: nvnProgramSetShaders: shader 0 of program #1 has no recognisable control section\n"
        "nvn_gl: program #1: shader text of unknown kind ''\n"
        "nvn_gl: program #1 shader 2: no text and no recognisable code section\n");
    EXPECT_TRUE(
        std::ranges::none_of(record_at<nvn::ProgramObject>(object).stages, &ProgramStage::present));
}

TEST(NvnPrograms, ASlowCallIsReportedIfTheRendererTimesIt) {
    // A report needs a renderer that times the call and a limit above zero; "0" turns the report
    // off instead of reporting each call.
    for (const auto& [timed, limit_ms, reported] :
         {std::tuple{true, "0.000001", true}, {true, "0", false}, {false, "0.000001", false}}) {
        const ScopedEnv limit("KS_VK_SETSH_LOG", limit_ms);
        Nvn nvn({.times_program_set = timed});
        const std::string printed = console_of([&] { nvn.program({{.code = code_of_type(1)}}); });
        EXPECT_EQ(printed.starts_with("nvn_setsh: frame 1, program object "), reported) << printed;
    }
}

TEST(NvnPrograms, DumpsAndTheSourceLogSurviveWildPointers) {
    const Scratch folder;
    const ScopedEnv dump("KS_SHADERDUMP_ALL", folder.path()), log("KS_SHADER_SRC_LOG", "1");
    Nvn nvn;
    // The report follows the call chain from the frame pointer. As 0x10 cannot be read, the steps
    // must print as 0 instead of crashing.
    nvn.ctx().x[core::frame_pointer] = 0x10;
    EXPECT_THAT(console_of([&] { nvn.program({{.code = code_of_type(1)}}); }),
                HasSubstr("<- 0 <- 0 <- 0 | 64K base: "));
    const std::string file = folder.read("s00001_0.mxd");
    // Five words, 20 bytes, come first, the last two being the sizes of the parts behind them. The
    // sixth word already belongs to the control section.
    EXPECT_THAT((load<std::array<std::uint32_t, 6>>(file.data())),
                ElementsAre(0x3144584D, 1, 0, 1824, 256, control_section_magic));
    EXPECT_EQ(file.size(), 20u + 1824 + 256);
}

}  // namespace
}  // namespace ks::test
