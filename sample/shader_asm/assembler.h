// An assembler for the console GPU's shaders, with which the sample game and the tests write
// theirs.
//
//     .stage vertex                       .stage fragment
//     ALD.128 R0, attr0                   IPA R4, position.w
//     FMUL R0, R0, c[3][0x10]             MUFU.RCP R4, R4
//     AST.128 position, R0                IPA R5, attr0.x, R4; IPA R6, attr0.y, R4
//     ALD.64 R4, attr1                    TEX R0, R5, t0
//     AST.64 attr0, R4                    EXIT  // the colour is R0 to R3
//     EXIT
//
// A statement ends with its line or at ";". It may start with "label:" and a guard, "@P0" or
// "@!P0". Case does not matter. syntax.cpp has each instruction's modifiers and operands; the form,
// "32I" included, follows from the operands:
//
//     R0 to R254, RZ; P0 to P6, PT; with -, |x|, ~ or ! where the instruction has them
//     12, -0x10, 1.5       immediates; a float operand takes hexadecimal as its bits
//     c[3][0x10]           a constant buffer and a byte offset; LDC also takes c[3][R1+4]
//     sb2                  the address of a storage buffer, as in "MOV R0, sb2; STG [R0+8], R1"
//     a[0x80], attr0.y, position, vertex_id, tess_coord.y, outer.z, ...     attributes
//     t0, i0               a texture unit, an image slot
//
// Directives:
//
//     .stage vertex | fragment | control | evaluation | compute     first of all
//     .input 1 flat | perspective | linear
//     .output 1 rg | none       the first one replaces the default, ".output 0 rgba"
//     .writes depth | sample_mask
//     .vertices 3               that a control stage outputs
//     .tessellation triangles | quads | isolines [odd | even] [cw] [points]
//     .group 8 8 1              the work-group size
//     .shared 256, .local 64    bytes of memory
//     .const 1.5 7 label        adds words to c[1]; a label gives what BRX takes to jump there
//     .word 0x50b0000000070f00  an instruction as it is
#pragma once

#include <array>
#include <string_view>

#include "base/bytes.h"
#include "gfx/shader/translator.h"

namespace ks::shader_asm {

// In the order of the control section.
struct Tessellation {
    std::uint32_t mode = 0;
    std::uint32_t spacing = 0;
    std::uint32_t winding = 0;
    std::uint32_t point_mode = 0;
};

struct Shader {
    gfx::nvn_shader_stage stage = gfx::nvn_shader_stage::vertex;
    Bytes code;  // with the program header, but for compute
    Bytes constants;
    std::array<std::uint32_t, 3> group_size{1, 1, 1};
    std::uint32_t shared_bytes = 0;
    std::uint32_t local_bytes = 0;
    Tessellation tessellation;

    // All that the shader itself decides; it refers to `code` and `constants`.
    gfx::mx_stage_input translator_input() const;
};

Result<Shader> assemble(std::string_view source);

// What a game hands to nvnProgramSetShaders for one stage.
struct Sections {
    Bytes control;
    Bytes data;
};

Sections write_sections(const Shader& shader);

inline Result<Sections> assemble_sections(std::string_view source) {
    return write_sections(KS_TRY(assemble(source)));
}

}  // namespace ks::shader_asm
