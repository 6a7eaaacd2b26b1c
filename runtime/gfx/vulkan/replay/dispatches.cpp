/*
 * Turns compute dispatches into Vulkan commands on the current stream. Both entry points end in
 * record(), which settles program, stage, group counts and pipeline before it touches the stream,
 * so that an early return leaves no commands behind. It then has collect() gather the bindings
 * into list_ and shifts_, binds them, dispatches and adds barriers according to what the stage may
 * write. Those members are refilled for the next dispatch, so nothing may come between collecting
 * and binding that makes them stale. A dispatch that cannot be recorded is counted and dropped,
 * but bindings that go stale three times over are fatal.
 */
#include "gfx/vulkan/replay/dispatches.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cstring>

#include "gfx/common/limited_log.h"
#include "gfx/common/statistics.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/frames/barriers.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t compute_slot = std::size_t(StageKind::compute);
// Attempts 0, 1 and 2 may collect; a fourth round ends in the fatal error instead.
constexpr int most_collections = 3;
constexpr VkDeviceSize written_mask_bytes = 16;
// Bytes bound for a written slot that has no buffer. The null buffer must be at least this large,
// as Vulkan wants offset plus range to stay inside the buffer.
constexpr VkDeviceSize null_range = 65536;

}  // namespace

Dispatches::Dispatches(DispatchParts parts) : parts_(std::move(parts)) {}

void Dispatches::dispatch(const cmd::DispatchComputeIndirect& indirect) {
    const ScopedTime time(TimeCategory::dispatch);
    // record() raises the dispatch counter as well, so an indirect dispatch shows up in both
    // counters.
    ++counters_.indirect;
    cmd::DispatchCompute direct{};
    // With a null address the counts stay at zero, and record() makes no dispatch of them.
    if (indirect.groups_address != 0) {
        // The counts may be what an earlier dispatch wrote, read where it wrote them.
        const std::byte* held =
            parts_.coherence.cpu_source({indirect.groups_address, sizeof direct.groups});
        // Without a copy held by the coherence object the counts are read straight from the guest
        // address, which must be readable here for three 32-bit words.
        std::memcpy(direct.groups.data(),
                    held ? static_cast<const void*>(held)
                         : reinterpret_cast<const void*>(indirect.groups_address),
                    sizeof direct.groups);
    }
    // Goes to record() and not to the other overload, whose own timer would run inside this one.
    record(direct);
}

void Dispatches::dispatch(const cmd::DispatchCompute& dispatch) {
    const ScopedTime time(TimeCategory::dispatch);
    record(dispatch);
}

void Dispatches::record(const cmd::DispatchCompute& dispatch) {
    ++counters_.dispatches;
    nvn_program* program = parts_.state.programs[compute_slot];
    if (!program) {
        static LimitedLog unbound(10);
        unbound.print("nvn_vk: DispatchCompute with no compute program bound\n");
        ++counters_.left_out;
        return;
    }
    if (!program->stages[compute_slot].has_code()) {
        ++counters_.left_out;
        return missing(
            "nvnCommandBufferDispatchCompute of a program that has no machine code (assembly "
            "text only)");
    }
    const StageTextures& textures = parts_.texture_bindings.stage(compute_slot);
    // The key of a compute stage: which of its texture units return integers, and signed ones.
    const DrawKey key{.words = {0, 0, textures.integer_mask, textures.signed_mask}};
    const Stage* stage = parts_.pipelines.draw_stage(*program, StageKind::compute, key);
    if (!stage || !stage->made()) {
        ++counters_.left_out;
        return missing(
            "nvnCommandBufferDispatchCompute: the compute stage could not be translated or "
            "compiled (the log names the program)");
    }
    if (stage->texture_count > most_compute_samplers) {
        ++counters_.left_out;
        return missing("a compute program with more than 32 samplers");
    }
    // Vulkan accepts a zero group count, but returning here saves making a pipeline and collecting
    // bindings for no work. The test follows the program and stage checks, so a dispatch with zero
    // groups and no program counts as left out, not as empty.
    const auto [x, y, z] = dispatch.groups;
    if (x == 0 || y == 0 || z == 0) {
        ++counters_.empty;
        return;
    }
    bool made_here = false;
    const Pipeline* pipeline = parts_.pipelines.compute_pipeline(*stage, &made_here);
    if (!pipeline || !pipeline->handle) {
        ++counters_.left_out;
        return;
    }
    if (made_here) {
        ++counters_.pipelines_made_at_dispatch;
        report_made(*program, *stage);
    }
    // Vulkan forbids a dispatch inside a render pass, so an open one has to end first. Doing it
    // before collect() means that whatever this does to the stream happens before the binding
    // epoch is taken.
    parts_.stream.outside_pass();
    if (!collect(*program, *stage)) {
        ++counters_.left_out;
        return;
    }
    if (parts_.log.on())
        log(*program, *stage, dispatch.groups);
    // The mask leaves out written slots that the layout does not declare, which is the same set
    // collect() binds for writing.
    if (parts_.compare)
        parts_.compare->nvn_compute_compare({parts_.state.uniform_buffers[compute_slot],
                                             parts_.state.storage_buffers[compute_slot],
                                             stage->written_storage & stage->storage_buffers,
                                             program->stages[compute_slot].code, dispatch.groups});
    // Repeated because collecting, logging and comparing have run since the first call; no render
    // pass may be open from here to the dispatch.
    parts_.stream.outside_pass();
    if (parts_.pass_times)
        parts_.pass_times->mark(compute_work);
    parts_.commands.bind_pipeline(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->handle);
    // The shifts matter only to a stage that writes storage; others get a null pointer.
    parts_.binder.bind(*pipeline, list_, stage->written_storage != 0 ? &shifts_ : nullptr);
    const DeviceCalls& vk = parts_.device.calls();
    const bool marked = parts_.checkpoints && parts_.device.caps().checkpoints;
    const CheckpointRecord mark{.frame = parts_.log.frame(),
                                .draw = parts_.frame_draws ? parts_.frame_draws() : 0,
                                .kind = CheckpointKind::dispatch,
                                .stages = {stage->variant_hash, 0, 0}};
    // The marks are direct calls, which drain the second recorder: they stay around the dispatch.
    if (marked)
        checkpoint_mark(vk, parts_.stream.recording(), *parts_.checkpoints, mark);
    parts_.commands.dispatch(x, y, z);
    // The end mark repeats the frame, draw and stage hash of the first one, so the two can be
    // paired when the marks are read.
    if (marked)
        checkpoint_mark(vk, parts_.stream.recording(), *parts_.checkpoints,
                        {.frame = mark.frame,
                         .draw = mark.draw,
                         .kind = CheckpointKind::end,
                         .stages = mark.stages});
    ++counters_.recorded;
    // A stage with neither storage images nor written storage leaves nothing for later commands to
    // wait for.
    if (stage->storage_image_units == 0 && stage->written_storage == 0)
        return;
    VkCommandBuffer cmd = parts_.stream.recording();
    // The units are not told apart as read or written here, so using a storage image at all brings
    // the barrier, and it covers every later kind of access. A stage that also writes storage
    // buffers gets the second barrier too.
    if (stage->storage_image_units != 0)
        record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                              VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                              VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT);
    if (stage->written_storage != 0) {
        parts_.stream.note_storage_writes();
        // Shader writes are among the later accesses so that two dispatches storing to the same
        // buffer keep their order, not just a write followed by a read.
        VkAccessFlags2 readers = VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_SHADER_READ_BIT |
                                 VK_ACCESS_2_SHADER_WRITE_BIT |
                                 VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_INDEX_READ_BIT;
        if (parts_.gpu_indirect_counts)
            readers |= VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT;
        record_memory_barrier(vk, cmd, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                              VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                              readers);
    }
}

// Reads come first, then the one write call of the dispatch: a read may land what a write
// binding returned. A submission or ring restart meanwhile makes what was collected stale.
bool Dispatches::collect(const nvn_program& program, const Stage& stage) {
    const auto& storage = parts_.state.storage_buffers[compute_slot];
    for (int attempt = 0;; ++attempt) {
        if (attempt == most_collections)
            fatal(fmt::format(
                "compute program #{}: its buffers cannot be bound without a copy-back in between",
                program.serial));
        ++counters_.collections;
        // Taken before the binder and the ring are used, so that a change caused by either shows
        // in the comparison at the end of the round.
        const BindingEpoch before = parts_.binder.epoch();
        list_.clear();
        // Only slots the layout declares are written.
        const std::uint32_t written = stage.written_storage & stage.storage_buffers;
        if (!parts_.binder.collect(program, stage, written, list_))
            return false;
        written_.clear();
        written_slots_.clear();
        // Fills two parallel lists: written_[i] is the range of slot written_slots_[i]. A mask of
        // 0b101 with both buffers set gives slots 0 and 2 at indexes 0 and 1.
        for (std::uint32_t slot = 0; slot < storage_slots; ++slot) {
            if (!(written >> slot & 1))
                continue;
            const BufferRange range = storage[slot];
            // An empty slot is still declared by the layout, so it gets the null buffer. It stays
            // out of both lists, and the coherence object never hears of it.
            if (range.empty()) {
                list_.add_buffer(
                    {storage_buffer_binding(0, slot), parts_.null_buffer.handle(), 0, null_range});
                continue;
            }
            written_.push_back({range.address, range.size});
            written_slots_.push_back(slot);
        }
        // The shader sets bit k of the area's first word when it stores into storage slot k.
        WrittenMask mask;
        // Depends on what the shader writes, not on which slots hold buffers: with only empty
        // slots the area is still bound, and the slot list is empty.
        if (stage.written_storage != 0) {
            const std::byte zeros[written_mask_bytes] = {};
            const RingSlice area = parts_.ring.put(zeros);
            list_.add_buffer({written_mask_binding, parts_.ring.buffer().handle(), area.offset,
                              written_mask_bytes});
            mask = {reinterpret_cast<const std::uint32_t*>(area.mapped), written_slots_};
        }
        const std::vector<Binding> bound = parts_.coherence.gpu_write(
            written_, parts_.device.limits().minStorageBufferOffsetAlignment, mask);
        // One range without a buffer gives up the whole dispatch, as the shader cannot run with
        // part of its storage.
        if (std::ranges::any_of(bound, [](const Binding& b) { return b.buffer == 0; })) {
            missing(unbindable_overlap);
            return false;
        }
        shifts_ = {};
        for (std::size_t i = 0; i < bound.size(); ++i) {
            // The shift comes in bytes and is kept in 32-bit words, in one byte per slot. A shift
            // of 12 is stored as 3, and a range of 256 bytes is then bound as 268, so that its end
            // is still covered although the binding starts earlier.
            shifts_.words[written_slots_[i]] = std::uint8_t(bound[i].shift / 4);
            list_.add_buffer({storage_buffer_binding(0, written_slots_[i]),
                              parts_.compute_buffer(bound[i].buffer), bound[i].offset,
                              bound[i].shift + written_[i].size});
        }
        // An unchanged epoch means that the handles and offsets in list_ still hold. Otherwise the
        // next round rebuilds everything, including the ring area for the mask.
        if (parts_.binder.epoch() == before)
            return true;
    }
}

void Dispatches::report_made(const nvn_program& program, const Stage& stage) {
    core::buffered_printf(
        "nvn_vk: compute program #%d: pipeline made at its first dispatch (%d bytes of machine "
        "code, work group %u x %u x %u, constant buffers 0x%x, storage 0x%x written 0x%x, %d "
        "samplers)\n",
        static_cast<int>(program.serial),
        static_cast<int>(program.stages[compute_slot].code.size()), stage.group_size[0],
        stage.group_size[1], stage.group_size[2], stage.constant_buffers, stage.storage_buffers,
        stage.written_storage, static_cast<int>(stage.texture_count));
}

void Dispatches::log(const nvn_program& program, const Stage& stage,
                     const std::array<std::uint32_t, 3>& groups) {
    parts_.log.dispatch(static_cast<int>(program.serial), groups, stage.storage_image_units);
    const auto& storage = parts_.state.storage_buffers[compute_slot];
    for (std::uint32_t slot = 0; slot < storage_slots; ++slot) {
        if (!(stage.storage_buffers >> slot & 1))
            continue;
        // An empty slot is logged as well: size 0 skips the live buffer lookup, and address 0
        // leaves the first words out.
        const GuestRange range{storage[slot].address, storage[slot].size};
        parts_.log.binding(
            "cs", {.slot = slot,
                   .address = range.address,
                   .size = range.size,
                   .written = (stage.written_storage >> slot & 1) != 0,
                   .in_live_buffer = range.size != 0 && parts_.coherence.live_buffer_holding(range),
                   .words = range.address ? parts_.coherence.first_words(range) : std::nullopt});
    }
}

}  // namespace ks::gfx::vk
