// The renderer's lines in the periodic report and in the exit report.
#pragma once

#include "gfx/gl/counts.h"
#include "gfx/gl/driver/debug_output.h"
#include "gfx/gl/shaders/shader_cache.h"

namespace ks::gfx::gl {

class PeriodReport {
public:
    // For the `frames` frames since the last call.
    std::string text(const Settings& settings, std::int64_t frames);

private:
    std::string statistics_line(std::int64_t frames);
    std::string dummy_texture_line();

    Tally<Count> counts_;
    Statistics statistics_;
    std::optional<std::int64_t> dummy_draws_;
};

// From any thread.
std::string exit_report(const ShaderCache& shaders, const DebugOutput& debug);

}  // namespace ks::gfx::gl
