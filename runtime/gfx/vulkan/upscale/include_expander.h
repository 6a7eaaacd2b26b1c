// Builds the text of one FSR pass from the shader sources the host carries: every include is
// replaced by the file it names, and the option block follows the first #version line, so the
// shader compiler never sees an include directive.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ks::gfx::vk {

struct EmbeddedSource {
    std::string_view name;  // the file's name without a folder
    std::string_view text;
};

// The defines that follow the first #version line, one "#define NAME VALUE" line each.
std::string_view fsr_option_block();

// The expanded text of `name`. An include of a name that is not among `sources` (the SDK's CPU
// and HLSL headers) inserts nothing, and so does a file that is already being inserted further
// out, which would otherwise never end.
std::string expand_source(std::span<const EmbeddedSource> sources, std::string_view name);

}  // namespace ks::gfx::vk
