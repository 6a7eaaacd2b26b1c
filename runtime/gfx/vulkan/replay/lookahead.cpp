/*
 * Walks recorded command lists and carries the binds it meets into a running LookaheadState, so
 * that a draw reaches the predictor with the state in force at that point. scan_batch times the
 * walk and hands its handles to scan, which looks up a list and gives its records to the matching
 * Walk::apply. Those overloads update the state, or call predict for a draw. A call command goes
 * back into scan with the same state, so what a called list binds still holds for the caller's
 * later draws.
 */
#include "gfx/vulkan/replay/lookahead.h"

#include <algorithm>

#include "platform/clock.h"

namespace ks::gfx::vk {
namespace {

using enum nvn_shader_stage;

constexpr std::uint32_t signature_hash_basis = 0x84222325;
constexpr std::uint32_t signature_hash_factor = 435;

// A stage's position here is its slot in LookaheadState::programs, so reordering the array moves
// the programs too.
constexpr std::array<nvn_shader_stage, 2> predicted_stages = {vertex, fragment};

}  // namespace

// Folds in a byte by xor, then multiplies modulo 2^32: the order of the bytes matters, and a zero
// byte still goes through the multiplication.
std::uint32_t pass_signature_hash(const PassSignature& signature) {
    std::uint32_t hash = signature_hash_basis;
    for (const std::uint8_t byte : signature)
        hash = (hash ^ byte) * signature_hash_factor;
    return hash;
}

struct LookaheadScan::Walk {
    LookaheadScan& scan;
    LookaheadState& state;
    unsigned depth;

    void apply(const cmd::BindProgram& command) {
        for (std::size_t slot = 0; slot < predicted_stages.size(); ++slot) {
            const nvn_shader_stage stage = predicted_stages[slot];
            if (!(command.stage_mask >> std::to_underlying(stage) & 1))
                continue;
            // An unusable program empties the slot instead of leaving the earlier one there, which
            // later draws would otherwise be predicted with.
            const nvn_program* program = command.program;
            const bool usable = program && !program->finalized && program->stage(stage).has_code();
            state.programs[slot] = usable ? program : nullptr;
        }
    }

    void apply(const cmd::BindVertexBuffer& command) {
        if (scan.vertex_input_dynamic_)
            return;
        std::uint32_t binding = command.first;
        for (const BufferRange& range : command.ranges) {
            if (binding >= vertex_stream_count)
                break;
            // Ranges go to consecutive bindings: first = 3 with two ranges touches bits 3 and 4.
            // An empty range clears its bit.
            const std::uint32_t bit = 1u << binding++;
            state.vertex_buffer_bits =
                range.empty() ? state.vertex_buffer_bits & ~bit : state.vertex_buffer_bits | bit;
        }
    }

    void apply(const cmd::BindVertexAttribState& command) {
        const auto kept = command.attributes.first(
            std::min<std::size_t>(command.attributes.size(), state.attributes.size()));
        std::ranges::copy(kept, state.attributes.begin());
        state.attribute_count = kept.size();
        state.attributes_set = true;
    }

    void apply(const cmd::BindVertexStreamState& command) {
        if (scan.vertex_input_dynamic_)
            return;
        const auto kept = command.streams.first(
            std::min<std::size_t>(command.streams.size(), state.streams.size()));
        std::ranges::copy(kept, state.streams.begin());
    }

    void apply(const cmd::BindColorState& command) { state.color = command.state; }

    void apply(const cmd::SetRenderTargets& command) {
        LookaheadTargets& targets = state.targets;
        // Cleared first, so that no target or signature of the previous set survives in a slot
        // this command leaves empty.
        targets = {};
        for (std::size_t i = 0; i < command.colors.size() && i < targets.colors.size(); ++i) {
            if (!command.colors[i].live())
                continue;
            targets.colors[i] = command.colors[i];
            // One past the highest live slot, not the number of live ones: targets in slots 0 and
            // 2 give 3, with slot 1 empty between them.
            targets.color_count = i + 1;
        }
        if (command.depth.live())
            targets.depth = command.depth;
        const bool made = scan.predictor_.pass_signature(
            std::span(targets.colors).first(targets.color_count), targets.depth, targets.signature);
        targets.valid = made && (targets.color_count != 0 || targets.depth.texture);
        targets.signature_hash = pass_signature_hash(targets.signature);
    }

    void apply(const cmd::DrawArrays& command) { predict(command.mode); }
    void apply(const cmd::DrawElements& command) { predict(command.mode); }

    void apply(const cmd::CallCommands& command) {
        // Bounds the recursion, as lists that call each other in a ring would otherwise never end.
        if (depth >= max_call_depth)
            return;
        for (const CommandHandle handle : command.handles)
            scan.scan(handle, depth + 1, state);
    }

    // The other commands on the chain decide nothing here.
    template <class Command>
    void apply(const Command&) {}

    void predict(std::uint32_t primitive) {
        ++scan.counters_.draws;
        scan.predictor_.predict(state, primitive);
    }
};

void LookaheadScan::scan_batch(std::span<const CommandHandle> handles, LookaheadState& state) {
    const auto start = platform::Clock::now();
    ++counters_.batches;
    for (const CommandHandle handle : handles)
        scan(handle, 0, state);
    counters_.time += platform::Clock::now() - start;
}

void LookaheadScan::scan(CommandHandle handle, unsigned depth, LookaheadState& state) {
    const std::optional<CommandList> list = lists_.nvn_cmdlist_lookup(handle);
    if (!list) {
        ++counters_.unknown_handles;
        return;
    }
    ++counters_.lists;
    Walk walk{*this, state, depth};
    const CommandList chain = list->chain();
    for (auto at = chain.begin(); at != chain.end(); ++at) {
        const nvn_cmd_record& record = *at;
        // Checked before the visit reads the record's command. The state gathered so far is kept,
        // and the batch goes on with its next handle.
        if (!list->holds(record)) {
            ++counters_.cut_short;
            return;
        }
        record.visit([&](const auto& command) { walk.apply(command); });
    }
}

}  // namespace ks::gfx::vk
