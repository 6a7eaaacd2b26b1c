/*
 * Turns the shaders of a program into entries of its stages, holding rewritten assembly text,
 * machine code or both. load parses the control section, makes the dumps that the settings ask
 * for, and goes on to load_text if the section states a text length, otherwise to
 * load_machine_code. Both learn the stage from the shader's contents, not from its place in the
 * call. The section views are far larger than the real sections, so ranges found in them are
 * tested for readability before a slot takes them.
 */
#include "gfx/nvn/shader_loader.h"

#include "core/registry.h"
#include "gfx/common/statistics.h"
#include "gfx/nvn/guest_objects.h"
#include "gfx/nvn/shader_diagnostics.h"
#include "platform/virtual_memory.h"

namespace ks::nvn {
namespace {

using gfx::ControlSection;
using gfx::nvn_shader_stage;

gfx::ProgramStage& slot_of(ProgramStages& stages, nvn_shader_stage stage) {
    return stages[std::to_underlying(stage)];
}

// Stages other than these two keep the slot's default tessellation and compute words.
void take_control_words(gfx::ProgramStage& slot, nvn_shader_stage stage,
                        const ControlSection& control) {
    slot.header = control.layout;
    if (stage == nvn_shader_stage::tess_evaluation)
        slot.tessellation = control.tessellation;
    else if (stage == nvn_shader_stage::compute)
        slot.compute = control.compute;
}

// The game states no sizes, so a shader is read only as far as its memory is there.
bool is_readable(ByteView bytes) {
    // Empty counts as readable, so machine code without constants is not turned down.
    return bytes.empty() ||
           platform::is_readable(reinterpret_cast<std::uintptr_t>(bytes.data()), bytes.size());
}

std::optional<ControlSection> control_of(const GivenShader& shader) {
    // Parsing reads the section, so the test comes first. Unreadable and unrecognised sections
    // give the same empty result and the same log line in load.
    if (!platform::is_readable(shader.control, gfx::control_section_size))
        return std::nullopt;
    return gfx::parse_control_section(shader.control_section());
}

// Empty where even the program header cannot be read.
ByteView data_of(const GivenShader& shader) {
    // Covers the header and the first word after it. The view that is returned reaches much
    // further than this test, so callers still have to test the code and constants they locate in
    // it.
    constexpr std::size_t header_end = gfx::data_header_size + sizeof(std::uint32_t);
    return platform::is_readable(shader.data, header_end) ? shader.data_section() : ByteView();
}

bool is_readable(const gfx::MachineCode& code) {
    return is_readable(code.code) && is_readable(code.constants);
}

std::string_view text_of(const GivenShader& shader, const ControlSection& control) {
    // A range that does not fit in the section becomes an empty view, and so does unreadable text
    // below.
    const ByteView bytes = shader.control_section()
                               .slice(control.text_offset, control.text_length)
                               .value_or(ByteView());
    const std::string_view text = is_readable(bytes) ? bytes.text() : std::string_view();
    // The stated length may include a terminator and what follows it: 4096 bytes with a zero at
    // 900 give 900 characters. Without a zero, find returns npos and the whole text stays.
    return text.substr(0, text.find('\0'));
}

}  // namespace

void ShaderLoader::load(const Ctx& c, const GivenShader& shader, ProgramStages& stages) {
    const auto control = control_of(shader);
    if (!control) {
        no_control_section_.print(
            "nvn_gl: %s: shader %d of program #%d has no recognisable control section\n",
            core::hostfn_current_name(), shader.index, shader.serial);
        return;
    }
    if (settings_.section_dump_folder)
        dump_sections(*settings_.section_dump_folder, shader, *control);
    // The order matters: take is not called for a shader inside the game's image, so such shaders
    // do not use up the log's allowance.
    if (!in_game_image(shader.control) && source_log_.take())
        print_shader_source(c, shader);

    if (control->text_length != 0)
        load_text(shader, *control, stages);
    else
        load_machine_code(shader, *control, stages);
}

void ShaderLoader::load_text(const GivenShader& shader, const ControlSection& control,
                             ProgramStages& stages) {
    gfx::nvn_stats_add(gfx::Counter::text_stages);
    const std::string_view text = text_of(shader, control);
    const auto stage = stage_of_assembly(text);
    if (!stage) {
        unknown_text_.print("nvn_gl: program #%d: shader text of unknown kind '%s'\n",
                            shader.serial, text.substr(0, 12));
        return;
    }
    // Replaces the whole slot, so if two shaders of a call have the same stage, the later one wins
    // and nothing of the earlier is left.
    gfx::ProgramStage& slot =
        slot_of(stages, *stage) = {.assembly = rewrite_assembly(text, *stage, uses_)};
    // Has to follow the assignment above, which would wipe these fields.
    take_control_words(slot, *stage, control);
    if (settings_.text_dump_folder)
        dump_text(*settings_.text_dump_folder, shader, *stage, text);

    if (control.is_compute && shader.data != 0) {
        const auto [x, y, z] = control.compute.work_group;
        compute_text_.print(
            "nvn_gl: program #%d: compute stage with assembly text and %d bytes of machine code: "
            "%s, work group %u x %u x %u\n",
            shader.serial, control.layout.code_size, words_at(shader.data, 4), x, y, z);
    }
    const auto code = gfx::locate_machine_code(control, data_of(shader));
    // Machine code joins the text when it is for the same stage and readable. Otherwise the slot
    // quietly keeps the assembly alone.
    if (code && code->stage == stage && is_readable(*code)) {
        slot.code = code->code;
        slot.constants = code->constants;
    }
}

void ShaderLoader::load_machine_code(const GivenShader& shader, const ControlSection& control,
                                     ProgramStages& stages) {
    gfx::nvn_stats_add(gfx::Counter::machine_code_stages);
    // take stands last so that graphics shaders, and compute shaders without data, do not spend
    // the allowance.
    if (control.is_compute && shader.data != 0 && compute_code_.take()) {
        core::buffered_printf(
            "nvn_gl: program #%d: compute stage as machine code, %d bytes, data %llx: %s | +0x30: "
            "%s\n",
            shader.serial, control.layout.code_size, shader.data, words_at(shader.data, 4),
            words_at(shader.data + gfx::data_header_size, 4));
    }
    const auto code = gfx::locate_machine_code(control, data_of(shader));
    // Three outcomes: readable code fills the slot; no code but a readable header word logs that
    // word; the last branch gets the rest, which includes code that was located but lies in
    // unreadable memory. The slot is left untouched in the last two.
    if (code && is_readable(*code)) {
        gfx::ProgramStage& slot =
            slot_of(stages, code->stage) = {.code = code->code, .constants = code->constants};
        take_control_words(slot, code->stage, control);
    } else if (const auto header = gfx::program_header_word(data_of(shader)); header && !code) {
        unexpected_header_.print(
            "nvn_gl: program #%d shader %d: unexpected program header %08x, code size %d\n",
            shader.serial, shader.index, *header, control.layout.code_size);
    } else {
        no_code_.print("nvn_gl: program #%d shader %d: no text and no recognisable code section\n",
                       shader.serial, shader.index);
    }
}

}  // namespace ks::nvn
