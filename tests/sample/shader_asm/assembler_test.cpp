// The instructions are proved by running them, in the translator's tests.
#include "sample/shader_asm/assembler.h"

#include <gtest/gtest.h>

#include "gfx/model/shader_sections.h"
#include "tests/support/support.h"

namespace ks::shader_asm {
namespace {

TEST(ShaderAssembler, NamesTheLineAndTheMistake) {
    const std::pair<const char*, const char*> rows[] = {
        {"EXIT", "line 1: EXIT: a shader starts with .stage"},
        {".stage vertex\n\nfrob r0", "line 3: FROB R0: unknown instruction FROB"},
        {".stage vertex; FADD R0, R1", "line 1: FADD R0, R1: an operand is missing"},
        {".stage vertex; FMUL R0, R1, |R2|", "line 1: FMUL R0, R1, |R2|: unexpected operand |R2|"},
        {".stage vertex; SHL R0, R1, 0x80000",
         "line 1: SHL R0, R1, 0X80000: unexpected operand 0X80000"},
        {".stage vertex; MOV.SAT R0, R1", "line 1: MOV.SAT R0, R1: unexpected modifier .SAT"},
        {".stage vertex; LOP R0, R1, R2",
         "line 1: LOP R0, R1, R2: a modifier such as .AND is missing"},
        {".stage vertex; BRA away", "line 1: BRA AWAY: unexpected operand AWAY"},
        {".stage vertex; x: NOP; x: NOP", "line 1: label x is defined twice"},
        {".stage fragment; .input 32 flat", "line 1: .INPUT 32 FLAT: expected a number below 32"},
    };
    for (const auto& [source, error] : rows)
        EXPECT_EQ(test::error_of(assemble(source)), error);
}

TEST(ShaderAssembler, WritesSectionsThatTheHostReadsBack) {
    // Each text is put right after ".stage ", so what follows a semicolon is further directives
    // that belong to that stage alone.
    for (const std::string stage :
         {"vertex", "fragment", "control", "evaluation; .tessellation quads even cw",
          "compute; .group 4 2; .shared 64; .local 16"}) {
        // Adds the stage to each failure message, as all the rounds share the same checks.
        SCOPED_TRACE(stage);
        const Shader shader = test::must(assemble(".stage " + stage + "; .const 1.5 7; EXIT"));
        const Sections sections = write_sections(shader);
        // value() throws when the host's parser rejects the section, which fails the test before
        // anything is compared.
        const gfx::ControlSection control = gfx::parse_control_section(sections.control).value();
        const gfx::MachineCode found = gfx::locate_machine_code(control, sections.data).value();
        EXPECT_EQ(found.stage, shader.stage);
        EXPECT_EQ(found.code.text(), ByteView(shader.code).text());
        // The constants are two 32-bit words, 1.5 as 0x3FC00000 and then the integer 7. Read as
        // one little-endian 64-bit number, the second word becomes the upper half.
        EXPECT_EQ(found.constants.read<std::uint64_t>(0), 0x7'3fc00000u);
        if (control.is_compute) {
            // The directive gives only 4 and 2; the size left out has to come back as 1.
            EXPECT_EQ(control.compute.work_group, (std::array{4u, 2u, 1u}));
            EXPECT_EQ(control.compute.shared_memory, 64u);
            EXPECT_EQ(control.compute.local_memory, 16u);
        }
        // Only the evaluation round sets these. In the others the check is that the values without
        // a directive survive the round trip too.
        EXPECT_EQ(control.tessellation.spacing, shader.tessellation.spacing);
        EXPECT_EQ(control.tessellation.winding, shader.tessellation.winding);
    }
}

}  // namespace
}  // namespace ks::shader_asm
