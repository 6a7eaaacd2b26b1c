// The host's record of a program: up to six stages, each assembly text, machine code or both.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/model/attachment.h"
#include "gfx/model/shader_sections.h"

namespace ks::gfx {

inline constexpr std::array<std::string_view, shader_stage_count> shader_stage_names = {
    "vertex", "fragment", "geometry", "tess-control", "tess-eval", "compute"};

// Assembly text whose "program.buffer" numbers have been made consecutive.
struct AssemblyText {
    static constexpr unsigned max_buffers = 16;

    std::string text;
    std::vector<std::uint32_t> buffers;  // the NVN number of program.buffer[0], [1], ...
    std::uint32_t storage_mask = 0;
    std::uint32_t written_storage_mask = 0;
};

struct ProgramStage {
    AssemblyText assembly;

    // These point into the game's memory.
    ByteView code;
    ByteView constants;

    DataLayout header;               // as the control section gave it
    TessellationState tessellation;  // of the evaluation stage
    ComputeSizes compute;            // of the compute stage

    // The renderer's. It is emptied on the render thread when the program gets new shaders and
    // when its finalization is applied.
    Attachment attachment;

    bool has_text() const { return !assembly.text.empty(); }
    bool has_code() const { return !code.empty(); }
    bool present() const { return has_text() || has_code(); }
};

using ProgramStageArray = std::array<ProgramStage, shader_stage_count>;

// The record outlives the program, so a command list may always look at `finalized`.
struct nvn_program {
    ProgramStageArray stages;
    std::uint32_t serial = 0;  // from 1; the number after '#' in messages
    std::uint64_t guest_object = 0;
    std::atomic<std::uint32_t> sample_shading = 0;
    std::atomic<bool> labelled = false;  // the render thread clears it
    std::atomic<bool> finalized = false;

    ProgramStage& stage(nvn_shader_stage which) { return stages[std::to_underlying(which)]; }
    const ProgramStage& stage(nvn_shader_stage which) const {
        return stages[std::to_underlying(which)];
    }
};

}  // namespace ks::gfx
