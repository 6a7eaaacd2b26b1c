// Replays command lists. Each command goes to the part that has an `apply` for it; those that work
// on the game's memory or order the work are done here.
#pragma once

#include "gfx/common/replay_position.h"
#include "gfx/gl/replay/copies.h"
#include "gfx/gl/replay/dispatches.h"
#include "gfx/gl/replay/draws.h"

namespace ks::gfx::gl {

class Replay {
public:
    Replay(Device& device, const Settings& settings, ShaderCache& shaders, DebugOutput& debug);

    void nvn_gl_op_submit_commands(std::span<const CommandHandle> handles);
    void nvn_gl_apply_deferred_finalizes();

    // What the frame has done; the next one starts from nothing.
    FrameCounts end_frame();

    nvn_gl_replay_state& state() { return state_; }
    DrawLog& draw_log() { return diagnostics_.log(); }
    std::string compute_report() const { return dispatches_.report(); }

private:
    void nvn_gl_replay_lists(std::span<const CommandHandle> handles);
    void nvn_gl_replay_command(const nvn_cmd_record& record);

    // Runs `change` on memory that is up to date, and makes later draws see what it wrote.
    void change_memory(std::invocable auto change);
    void write_report(std::uint64_t address, std::uint64_t value);

    void apply(const cmd::SetRenderTargets& command);
    void apply(const cmd::SetRenderEnable& command);
    void apply(const cmd::SetCopyRowStride&) {}
    void apply(const cmd::SetCopyImageStride&) {}
    void apply(const cmd::CopyBufferToTexture& command);
    void apply(const cmd::CopyTextureToBuffer& command);
    void apply(const cmd::CopyBufferToBuffer& command);
    void apply(const cmd::UpdateUniformBuffer& command);
    void apply(const cmd::ClearBuffer& command);
    void apply(const cmd::CallCommands& command);
    void apply(const cmd::Barrier& command);
    void apply(const cmd::ResetCounter& command);
    void apply(const cmd::ReportCounter& command);
    void apply(const cmd::ReportValue& command);
    void apply(const cmd::FenceSync& command);
    void apply(const cmd::WaitSync& command);
    void apply(const cmd::SignalEvent& command);
    void apply(const cmd::WaitEvent& command);
    void apply(const cmd::DebugGroup& command);

    Device& device_;
    const Settings& settings_;
    DebugOutput& debug_;
    nvn_gl_replay_state state_;
    DrawDiagnostics diagnostics_;
    Draws draws_;
    Dispatches dispatches_;
    Copies copies_{state_.textures};

    ReplayPosition position_;
    unsigned call_depth_ = 0;
    unsigned debug_groups_ = 0;
};

}  // namespace ks::gfx::gl
