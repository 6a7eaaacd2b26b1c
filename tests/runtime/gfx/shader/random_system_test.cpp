// Whatever the translator accepts, the compilers must accept too.
#include <gtest/gtest.h>

#include <random>

#include "gfx/shader/decode/fields.h"
#include "sample/shader_asm/assembler.h"
#include "tests/runtime/gfx/shader/rig.h"
#include "tests/support/support.h"

namespace ks::gfx::test {
namespace {

using namespace shader;

// Both translates and the final compile must use these settings, or the compilers would be given
// text other than what was accepted. The signed masks hold a part of the bits of the integer
// masks, so the inputs get a mixture of types.
void use_every_type(mx_stage_input& input) {
    input.attr_int_mask = input.tex_int_mask = 0x66666666;
    input.attr_signed_mask = input.tex_signed_mask = 0x44444444;
    input.img_formats = {0x8058, 0x8d70, 0x8d82};
    input.scaled_fragcoord = true;
}

// Clears the field before setting it: 0xff in a field of 8 bits from bit 8 turns 0x1234 into
// 0xff34. The value must fit the width, or it spills into the bits above.
std::uint64_t with(std::uint64_t word, Field field, std::uint64_t value) {
    return (word & ~(((std::uint64_t{1} << field.width) - 1) << field.low)) | value << field.low;
}

// Mostly clear bits, and often the operands without which an instruction is refused. The guard
// keeps it from ending the program.
std::uint64_t random_word(const Encoding& row, std::mt19937_64& random) {
    // A bit survives only if both draws have it, so about one in four is set.
    std::uint64_t word = random() & random();
    if (random() % 2)
        word = with(word, field::a, zero_register);
    if (random() % 2)
        word = with(word, field::handle_word, 2 * (random() % 44));
    // The opcode bits are cleared last and then set to the row's pattern, so that the random bits
    // cannot turn the word into another instruction.
    word = with(word, field::guard.number, 0) & ~(std::uint64_t{row.mask} << opcode_shift);
    return word | std::uint64_t{row.match} << opcode_shift;
}

// OpenGL refuses shuffles, and Vulkan a third sampler type.
bool translates(const std::string& source) {
    constexpr unsigned driver_attributes = 16;
    const shader_asm::Shader shader = ks::test::must(shader_asm::assemble(source));
    mx_stage_input input = shader.translator_input();
    use_every_type(input);
    mx_stage_output output;
    const bool in_opengl = mx_translate_stage(input, output, {});
    input.vulkan = true;
    // Vulkan is tried only once OpenGL has accepted the source. A program that uses an attribute
    // numbered 16 or higher is turned down too.
    return in_opengl && mx_translate_stage(input, output, {}) &&
           (output.in_attr_mask | output.out_attr_mask) >> driver_attributes == 0;
}

TEST(ShaderTranslator, WritesValidTextForRandomOperands) {
    constexpr unsigned tries = 40;
    // The fixed seed gives the same words on each run, so a failure can be repeated.
    std::mt19937_64 random(1);
    for (const char* stage :
         {"vertex", "fragment", "control", "evaluation; .tessellation quads", "compute"}) {
        const std::string head = fmt::format(".stage {}; .local 8; .shared 8\n", stage);
        std::string body;
        for (const Encoding& row : encodings()) {
            // Attribute, memory and texture instructions have the most forms.
            unsigned wanted = row.op >= Op::ald ? 6 : 1;
            for (unsigned n = 0; row.op != Op::untranslated && n < tries && wanted != 0; ++n) {
                const std::string line = fmt::format(".word {:#x}\n", random_word(row, random));
                // The line is tried alone first, which is cheaper, and then behind the body, since
                // words that pass singly may be refused together.
                if (translates(head + line) && translates(head + body + line)) {
                    body += line;
                    --wanted;
                }
            }
        }
        // Guards against a test that passes because hardly anything was accepted; each accepted
        // word adds one line.
        EXPECT_GT(std::ranges::count(body, '\n'), 200) << stage;
        compile({.stages{head + body}, .adjust = use_every_type});
    }
}

}  // namespace
}  // namespace ks::gfx::test
