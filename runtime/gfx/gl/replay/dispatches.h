// Compute dispatches, of assembly text where the driver takes it and else of translated machine
// code. What they write to storage buffers stays in the read-back's buffers until it is needed.
#pragma once

#include "gfx/gl/diagnostics/draw_log.h"

namespace ks::gfx::gl {

class Dispatches {
public:
    Dispatches(const Settings& settings, nvn_gl_replay_state& state, StageCache& stages,
               ComputeCompare& compare, DrawLog& log)
        : settings_(settings), state_(state), stages_(stages), compare_(compare), log_(log) {}

    void apply(const cmd::DispatchCompute& command);
    void apply(const cmd::DispatchComputeIndirect& command);

    // A line for each program. From any thread.
    std::string report() const;

private:
    // The form in which the bound program runs; neither if it cannot.
    struct Form {
        const Variant* variant = nullptr;
        GLuint assembly = 0;
        std::uint32_t used_storage = 0;
        std::uint32_t written_storage = 0;
    };

    struct ProgramTotals {
        std::atomic<std::uint32_t> serial;
        std::atomic<std::int64_t> dispatches, run, groups;
    };

    void nvn_gl_dispatch(nvn_program& program, const std::array<std::uint32_t, 3>& groups);
    Form choose_form(nvn_program& program);
    bool bind(const nvn_program& program, const Form& form);
    void read_back_conflicts(const Form& form);
    void bind_storage(const Form& form);
    void bind_constants(const nvn_program& program, const Variant& variant);
    void bind_images(const nvn_program& program, const Variant& variant);
    std::uint32_t collect_writes(const Form& form);
    ProgramTotals& totals_of(const nvn_program& program);

    const Settings& settings_;
    nvn_gl_replay_state& state_;
    StageCache& stages_;
    ComputeCompare& compare_;
    DrawLog& log_;

    // A translated program sets a bit here for each storage buffer that it really writes.
    const Buffer write_marks_ = make<Buffer>(glCreateBuffers);
    std::array<ProgramTotals, 64> totals_{};  // the last takes all further programs
};

}  // namespace ks::gfx::gl
