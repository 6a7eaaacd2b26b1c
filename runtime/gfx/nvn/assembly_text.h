// Shader stages that come as assembly text. A driver has few parameter-buffer bindings, so the
// buffer numbers that a text uses are made consecutive.
#pragma once

#include <array>
#include <atomic>
#include <optional>
#include <string_view>

#include "gfx/model/program.h"

namespace ks::nvn {

// How often the texts have named each buffer, for the exit report.
class BindingUses {
public:
    void count_buffer(gfx::nvn_shader_stage stage, std::uint32_t number);
    void count_storage(std::uint32_t number) { ++storage_[number % storage_.size()]; }

    std::string report() const;

private:
    using Counts = std::array<std::atomic<std::int64_t>, 32>;

    static std::string listed(const Counts& counts);

    std::array<Counts, gfx::shader_stage_count> buffers_{};
    Counts storage_{};
};

std::optional<gfx::nvn_shader_stage> stage_of_assembly(std::string_view text);

gfx::AssemblyText rewrite_assembly(std::string_view text, gfx::nvn_shader_stage stage,
                                   BindingUses& uses);

}  // namespace ks::nvn
