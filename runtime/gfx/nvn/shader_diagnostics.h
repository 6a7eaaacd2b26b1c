// Dumps and log lines about the shaders that the game sets. A file that cannot be written is
// skipped, and memory that cannot be read shows as zeros.
#pragma once

#include "gfx/common/set_shaders_timing.h"
#include "gfx/nvn/shader_loader.h"

namespace ks::nvn {

// 32-bit words in hexadecimal, separated by blanks.
std::string words_at(core::GuestAddress address, int count);

void dump_text(const Path& folder, const GivenShader& shader, gfx::nvn_shader_stage stage,
               std::string_view text);
void dump_sections(const Path& folder, const GivenShader& shader,
                   const gfx::ControlSection& control);

// Where a shader came from: who set it, and what lies around it.
void print_shader_source(const Ctx& c, const GivenShader& shader);

// For a call of nvnProgramSetShaders that took too long.
void report_slow_set_shaders(const Ctx& c, core::GuestAddress program, platform::Nanoseconds total,
                             const gfx::SetShadersTiming& timing);

}  // namespace ks::nvn
