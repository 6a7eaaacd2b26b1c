// Sorts the shaders that the game gives a program into its stages.
#pragma once

#include <span>

#include "core/guest.h"
#include "gfx/common/limited_log.h"
#include "gfx/nvn/assembly_text.h"
#include "gfx/nvn/settings.h"

namespace ks::nvn {

// One shader of a call of nvnProgramSetShaders.
struct GivenShader {
    core::GuestAddress data = 0;
    core::GuestAddress control = 0;
    std::uint64_t extension = 0;  // the third word of the "Ext" form

    std::uint32_t serial = 0;  // of the program
    std::int32_t index = 0;
    std::int32_t count = 0;

    // The game states no sizes, so these only keep nonsense in a section from reaching far.
    ByteView data_section() const { return section_at(data); }
    ByteView control_section() const { return section_at(control); }

private:
    static ByteView section_at(core::GuestAddress address) {
        constexpr std::size_t largest_section = 16 << 20;
        return {core::guest_pointer<const std::uint8_t>(address),
                address != 0 ? largest_section : 0};
    }
};

using ProgramStages = decltype(gfx::nvn_program::stages);

// Several game threads may load at once.
class ShaderLoader {
public:
    explicit ShaderLoader(const Settings& settings)
        : settings_(settings), source_log_(settings.source_log_lines) {}

    // A shader that is not understood is reported and left out.
    void load(const Ctx& c, const GivenShader& shader, ProgramStages& stages);

    const BindingUses& binding_uses() const { return uses_; }

private:
    void load_text(const GivenShader& shader, const gfx::ControlSection& control,
                   ProgramStages& stages);
    void load_machine_code(const GivenShader& shader, const gfx::ControlSection& control,
                           ProgramStages& stages);

    const Settings& settings_;
    BindingUses uses_;
    gfx::LimitedLog source_log_;
    gfx::LimitedLog no_control_section_{10}, unknown_text_{10}, unexpected_header_{10},
        no_code_{10};
    gfx::LimitedLog compute_text_{8}, compute_code_{40};
};

}  // namespace ks::nvn
