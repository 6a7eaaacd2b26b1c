/*
 * Replays submitted command lists on OpenGL. Each batch walks its handles and records, and each
 * record goes either to an apply method here or to the first part of the state that has one for
 * it; called lists come back through the same walk. Commands that touch the game's memory first
 * let compute results be read back, and those that change it then advance the stream's epoch
 * through change_memory. Events and reports follow the same rule, so their order among the
 * commands is kept.
 */
#include "gfx/gl/replay/replay.h"

#include <thread>

#include "gfx/gl/counts.h"
#include "gfx/gl/replay/syncs.h"

namespace ks::gfx::gl {
namespace {

using namespace std::chrono_literals;

// OpenGL guarantees a stack of only 64 debug groups, so deeper ones are counted but not pushed.
constexpr unsigned max_debug_groups = 60;
constexpr auto longest_event_wait = 5s;

void* pointer(std::uint64_t address) { return reinterpret_cast<void*>(address); }

// The part of `parts` that has an `apply` for the command.
template <class Command, class Part, class... Parts>
void apply_in(const Command& command, Part& part, Parts&... parts) {
    // The first part that accepts the command gets it, so the order of the arguments decides. A
    // command that no part accepts does not compile.
    if constexpr (requires { part.apply(command); })
        part.apply(command);
    else
        apply_in(command, parts...);
}

}  // namespace

Replay::Replay(Device& device, const Settings& settings, ShaderCache& shaders, DebugOutput& debug)
    : device_(device),
      settings_(settings),
      debug_(debug),
      state_(device, settings, shaders),
      diagnostics_(settings, state_, device.markers, debug),
      draws_(settings, state_, diagnostics_),
      dispatches_(settings, state_, shaders.stages, device.compute_compare, diagnostics_.log()),
      position_(
          [&device](CommandHandle handle) {
              return device.command_lists.nvn_cmdlist_lookup(handle);
          },
          max_call_depth, [&device] { return device.queued_batches.waiting(); }) {}

void Replay::nvn_gl_op_submit_commands(std::span<const CommandHandle> handles) {
    const ScopedTime time(TimeCategory::submit);
    state_.textures.begin_batch();
    // The game may have written to its memory between batches, so this is done here as
    // change_memory does it after a write.
    state_.stream.advance_epoch();
    // Read from the device for each batch, so a changed mode takes effect with the next one.
    state_.fixed.set_clip_control(device_.modes);
    nvn_gl_replay_lists(handles);
    // Brings back what the last dispatches wrote, even if no later command asked for it.
    state_.read_back.nvn_gl_compute_readback();
    debug_.note_command(Opcode::nop);

    // Without gl_debug this is the only check, so the error may come from any command in the
    // batch.
    if (const GLenum error = take_error()) {
        static LimitedLog log(30);
        counts.add(Count::gl_errors);
        log.print("nvn_gl: GL error 0x%x in submitted batch %lld\n", error,
                  statistics().counts[Counter::batches]);
    }
    nvn_stats_add(Counter::batches);
}

// Runs again inside itself for CallCommands. The Level object marks one depth of the walk, and the
// position it keeps lets WaitEvent look ahead.
void Replay::nvn_gl_replay_lists(std::span<const CommandHandle> handles) {
    ReplayPosition::Level level(position_, handles);
    for (std::size_t i = 0; i < handles.size(); ++i) {
        const std::optional<CommandList> list = device_.command_lists.for_replay(handles[i]);
        level.at_handle(i, list);
        if (!list) {
            static LimitedLog log(10);
            log.print("nvn_gl: command handle %llx is unknown or expired\n", handles[i]);
            // An unknown handle costs only its own list; the remaining ones are still replayed.
            continue;
        }
        // A record that cannot be one ends the list: a walk would not get past it, or read beyond.
        for (const nvn_cmd_record& record : *list) {
            if (!list->holds(record))
                break;
            level.at_record(record);
            nvn_gl_replay_command(record);
        }
    }
}

void Replay::nvn_gl_replay_command(const nvn_cmd_record& record) {
    debug_.note_command(record.opcode);
    record.visit([this](const auto& command) {
        // Decided at compile time for each command type: the methods of this class take precedence
        // over those of the parts.
        if constexpr (requires { this->apply(command); })
            apply(command);
        else
            apply_in(command, state_.bindings, state_.fixed, state_.clears, draws_, dispatches_,
                     copies_);
    });
    // Checking after each command names the culprit, but only happens with gl_debug.
    if (const GLenum error = settings_.gl_debug ? take_error() : GL_NO_ERROR) {
        static LimitedLog log(60);
        counts.add(Count::gl_errors);
        log.print("nvn_gl: GL error 0x%x after %s\n", error, nvn_command_name(record.opcode));
    }
}

void Replay::nvn_gl_apply_deferred_finalizes() {
    device_.records.nvn_deferred_finalize_each([&](const nvn_texture& texture) {
        if (!texture.attachment.get<Image>())
            return;
        // Bindings and targets must let go of the texture before it is finalized. The framebuffer
        // may change with that, so its sample locations are set again.
        state_.bindings.forget(texture);
        state_.targets.forget(texture);
        state_.fixed.note_new_framebuffer();
    });
}

FrameCounts Replay::end_frame() {
    draws_.end_frame();
    diagnostics_.log().end_frame(state_.frame);
    state_.computed.clear();
    // Hands out the counts and leaves zeros for the next frame; the log above has to read them
    // first.
    return std::exchange(state_.frame, {});
}

void Replay::apply(const cmd::CallCommands& command) {
    // Calls nested deeper than max_call_depth are left out, which also ends a list that calls
    // itself.
    if (call_depth_ == max_call_depth)
        return;
    ++call_depth_;
    nvn_gl_replay_lists(command.handles);
    --call_depth_;
}

void Replay::apply(const cmd::SetRenderTargets& command) {
    state_.targets.nvn_gl_bind_render_targets(command.colors, command.depth);
    state_.fixed.note_new_framebuffer();
}

void Replay::apply(const cmd::SetRenderEnable& command) {
    using enum cmd::SetRenderEnable::Condition;
    if (command.condition == none)
        return state_.fixed.set_rendering(command.enable);
    state_.read_back.nvn_gl_compute_readback();
    // With no reports the two count as unequal, so if_equal switches rendering off and the
    // opposite condition switches it on.
    bool equal = false;
    if (command.reports != 0) {
        const auto [first, second] = load<std::array<CounterReport, 2>>(pointer(command.reports));
        equal = first.value == second.value;
    }
    // Reports of 5 and 5 switch rendering on for if_equal and off for the opposite condition; 5
    // and 6 do the reverse.
    state_.fixed.set_rendering(equal == (command.condition == if_equal));
}

// The game's memory

void Replay::change_memory(std::invocable auto change) {
    // The order matters: a read-back after the change could overwrite it with older compute
    // results, and without a new epoch, draws could go on using data streamed before it.
    state_.read_back.nvn_gl_compute_readback();
    change();
    state_.stream.advance_epoch();
}

void Replay::apply(const cmd::CopyBufferToTexture& command) {
    // The source may have been written by a dispatch. The game's memory is only read, so no new
    // epoch is needed.
    state_.read_back.nvn_gl_compute_readback();
    state_.textures.nvn_gl_op_write_texels({command.destination, command.region, command.source});
}

void Replay::apply(const cmd::CopyTextureToBuffer& command) {
    change_memory([&] {
        state_.textures.nvn_gl_op_read_texels(
            {command.source, command.region, command.destination});
    });
    nvn_stats_add(Counter::copies);
}

void Replay::apply(const cmd::CopyBufferToBuffer& command) {
    if (command.source == 0 || command.destination == 0)
        return;
    change_memory(
        [&] { std::memmove(pointer(command.destination), pointer(command.source), command.size); });
}

void Replay::apply(const cmd::UpdateUniformBuffer& command) {
    if (command.buffer == 0)
        return;
    change_memory([&] {
        std::memcpy(pointer(command.buffer + command.offset), command.data.data(),
                    command.data.size());
    });
}

void Replay::apply(const cmd::ClearBuffer& command) {
    if (command.range.empty())
        return;
    change_memory([&] {
        constexpr std::size_t word = sizeof command.value;
        // Stores whole values only: a rest at the end that is shorter than one value stays as it
        // was.
        for (std::uint64_t offset = 0; offset + word <= command.range.size; offset += word)
            store(pointer(command.range.address + offset), command.value);
    });
}

// Counters

void Replay::write_report(std::uint64_t address, std::uint64_t value) {
    if (address != 0)
        change_memory([&] { store(pointer(address), CounterReport{value, nvn_timestamp()}); });
}

void Replay::apply(const cmd::ResetCounter& command) { state_.queries.reset(command.counter); }

void Replay::apply(const cmd::ReportCounter& command) {
    // The counter is read even if the report address is null; only the write is then left out.
    write_report(command.report, state_.queries.read(command.counter));
}

void Replay::apply(const cmd::ReportValue& command) { write_report(command.report, command.value); }

// Ordering

void Replay::apply(const cmd::Barrier& command) {
    using enum cmd::Barrier::Bit;
    if (command.bits & (order_fragments | order_fragments_tiled))
        glTextureBarrier();
    // Indirect parameters are loaded by the CPU, so dispatch results must reach memory first.
    if (command.bits & order_indirect_data)
        state_.read_back.nvn_gl_compute_readback();
    if (command.bits & invalidate_textures)
        state_.textures.begin_batch();
}

void Replay::apply(const cmd::FenceSync& command) {
    if (command.sync)
        set_fence(*command.sync, command.flags);
}

void Replay::apply(const cmd::WaitSync& command) {
    if (command.sync)
        wait_on_gpu(*command.sync);
}

// A game thread that sees the event may go on to read what the dispatches before it have written.
void Replay::apply(const cmd::SignalEvent& command) {
    if (command.address != 0)
        change_memory([&] { signal_event(command.address, command.mode, command.value); });
}

// A wait that a SignalEvent later in the batch would end is passed at once: this thread replays
// that signal only after the wait.
void Replay::apply(const cmd::WaitEvent& command) {
    if (command.address == 0)
        return;
    const auto deadline = platform::deadline_after(longest_event_wait);
    // Loads the event anew on each call, since another thread may change it.
    const auto reached = [&] { return wait_ended(command, event_value(command.address)); };
    // Waiting here would block the very thread that has to replay the signal, until the deadline.
    if (!reached() && position_.signalled_later(command, event_value(command.address))) {
        static LimitedLog log(10);
        return log.print(
            "nvn_gl: WaitEvent: the event at %llx holds %u, and only a SignalEvent "
            "later in the batch gives %s %u; not waiting\n",
            command.address, event_value(command.address).load(),
            command.at_least ? ">=" : "==", command.value);
    }
    // The wait counts as a change of memory: the thread that signals may have written data for the
    // commands that follow.
    change_memory([&] {
        while (!reached()) {
            if (platform::Clock::now() > deadline) {
                static LimitedLog log(10);
                // Leaves only the lambda, so the epoch still advances after a timeout.
                return log.print(
                    "nvn_gl: WaitEvent: the event at %llx still holds %u after 5 s (waiting for %s "
                    "%u); continuing\n",
                    command.address, event_value(command.address).load(),
                    command.at_least ? ">=" : "==", command.value);
            }
            std::this_thread::yield();
        }
    });
}

void Replay::apply(const cmd::DebugGroup& command) {
    using enum cmd::DebugGroup::Action;
    const std::string text(command.text);
    // The counter also rises for groups that are not pushed, so that pops match: after 61 pushes
    // the first pop only lowers it to 60, and the second, reaching 59, pops a real group. A pop
    // without a push is ignored.
    if (command.action == push && debug_groups_++ < max_debug_groups) {
        glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, command.domain, -1, text.c_str());
    } else if (command.action == pop && debug_groups_ > 0 && --debug_groups_ < max_debug_groups) {
        glPopDebugGroup();
    } else if (command.action == marker) {
        glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, command.domain,
                             GL_DEBUG_SEVERITY_NOTIFICATION, -1, text.c_str());
    }
}

}  // namespace ks::gfx::gl
