// The decisions of one indirect draw, made with the coherence object: where its count and records
// are read (the plan), what is drawn from them, and from which buffers. `issue_indirect` makes no
// Vulkan call: the draw path prepares the draw and records what the issue says (`IndirectDraws`),
// and the tests check the decisions against guest memory and a CPU stand-in for the GPU.
//
// Whatever may submit the command buffer happens before the draw is prepared: the early submit of
// a count being written, the submit that gives the count pass a finished count and room for the
// draw's requests, and the end of a pass whose draws stored what the GPU is to read. Preparing
// may land the buffers that the issue found on the GPU; the draw then reads them on the CPU and is
// prepared again.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gfx/vulkan/coherence/coherence.h"
#include "gfx/vulkan/frames/commands.h"
#include "gfx/vulkan/memory/ring/stream_ring.h"
#include "gfx/vulkan/replay/draw_log.h"
#include "gfx/vulkan/replay/indirect_count_pass.h"
#include "gfx/vulkan/replay/indirect_plan.h"
#include "gfx/vulkan/replay/passes.h"

namespace ks::gfx::vk {

struct IndirectDevice {
    IndirectCountMode mode = IndirectCountMode::cpu;
    bool multi_draw = false;
    bool multi_allowed = true;  // KS_VK_GPUCOUNT_MULTI
    std::uint64_t storage_alignment = 4;
    // KS_VK_HOSTCOUNT: submissions make compute writes visible to the host, and a count the GPU
    // has finished is read from its buffer's mapping.
    bool host_count = false;
};

enum class IndirectKind : std::uint8_t {
    nothing,      // no draw: a count of 0, nothing that draws, no indices
    direct,       // `records` as direct draws
    from_buffer,  // `most` records in `records_buffer` at the plan's stride
    from_ring,    // `ring_records` copied into the ring, tight
};

struct IndirectIssue {
    IndirectKind kind = IndirectKind::nothing;
    IndirectPlan plan;
    std::uint32_t most = 0;  // the draws the command may make: the maximum, or the CPU count
    IndexWindow window;      // indexed: the indices to bind, from `window.first`
    std::vector<IndirectRecord> records;    // read on the CPU
    std::vector<std::byte> ring_records;    // for `from_ring`
    std::optional<Binding> records_buffer;  // for `from_buffer`
    std::optional<Binding> count_buffer;    // the count on the GPU
    bool count_from_host = false;           // read from a finished compute buffer's mapping
    bool host_count_empty = false;          // and it was 0
    // KS_VK_HOSTCOUNT: the count's buffer is written by the command buffer being recorded.
    bool count_in_recording = false;
    // The draw got past its count: the draw log describes it.
    bool described = false;
    // A count of one record taken from a finished compute buffer's mapping.
    bool count_resolved = false;

    // Whether the draw's parameters are taken as not known on the CPU: what the GPU reads, or a
    // count the CPU read from where the GPU had just written it.
    bool parameters_on_gpu() const {
        return kind == IndirectKind::from_buffer || count_buffer.has_value() || count_resolved;
    }
};

// `index_reach` answers how many index bytes the GPU can read from an address (0: none).
IndirectIssue issue_indirect(const cmd::DrawIndirect& draw, Coherence& coherence,
                             const IndirectDevice& device,
                             const std::function<std::uint64_t(std::uint64_t)>& index_reach);

// Whether the live buffers that the issue reads on the GPU still hold its count and records where
// it found them: a landing since (a read of an overlapping range, say) leaves them to the CPU.
bool still_on_gpu(const IndirectIssue& issue, const cmd::DrawIndirect& draw, Coherence& coherence);
// Turns the issue into direct draws: what it left on the GPU is read here (waiting for it), the
// records limited by the count, the index window taken from the records that draw.
void read_on_cpu(IndirectIssue& issue, const cmd::DrawIndirect& draw, Coherence& coherence);

struct IndirectCounters {
    std::uint64_t draws = 0;
    std::uint64_t empty = 0;        // nothing drawn
    std::uint64_t direct = 0;       // records read on the CPU, drawn one by one
    std::uint64_t from_buffer = 0;  // records read by the GPU where compute wrote them
    std::uint64_t from_ring = 0;    // records copied, count read by the GPU
    std::uint64_t read_back = 0;    // records a dispatch wrote, read on the CPU
    std::uint64_t refused = 0;      // draws the draw path could not prepare
    // Draws planned on the GPU whose buffers landed while the draw was prepared: drawn directly.
    std::uint64_t fallbacks = 0;
    // Counts read from a finished compute buffer's mapping, of 0 and of more.
    std::uint64_t host_counts_empty = 0;
    std::uint64_t host_counts_nonempty = 0;
};

struct IndirectDrawParts {
    const Device& device;
    CommandStream& stream;
    Commands& commands;
    const Passes& passes;
    Coherence& coherence;
    StreamRing& ring;
    IndirectCountPass& count_pass;
    DrawLog& log;
    std::function<VkBuffer(GpuBuffer)> compute_buffer;
    bool multi_allowed = true;  // KS_VK_GPUCOUNT_MULTI
};

// What one indirect draw recorded: draws made by one GPU command count as many as it may make.
struct IndirectOutcome {
    std::uint32_t drawn = 0;
    std::uint32_t left_out = 0;  // the draw could not be prepared
};

// Records indirect draws on the draw path's preparation.
class IndirectDraws {
public:
    // Readies the draw: pipeline, state, vertex streams, and for indexed draws the indices from
    // `window.first` on. `on_gpu` says that the draw's parameters are not known on the CPU.
    // False refuses the draw.
    using Prepare = std::function<bool(const IndexWindow& window, bool on_gpu)>;
    using IndexReach = std::function<std::uint64_t(std::uint64_t address)>;

    explicit IndirectDraws(IndirectDrawParts parts) : parts_(std::move(parts)) {}

    IndirectOutcome draw(const cmd::DrawIndirect& draw, const Prepare& prepare,
                         const IndexReach& reach);
    // Set by the present for a frame of many draws at a high frame rate: the first draw whose
    // count the command buffer being recorded writes submits it, so that the GPU starts on the
    // count and the draws after it may find it finished.
    void set_early_submit(bool on) { early_submit_ = on; }

    const IndirectCounters& counters() const { return counters_; }

private:
    std::uint32_t draw_directly(const cmd::DrawIndirect& draw, const IndirectIssue& issue);
    bool apply_count_in_pass(const IndirectIssue& issue, VkDeviceSize ring_offset);
    IndirectOutcome refuse(std::uint32_t draws);

    IndirectDrawParts parts_;
    IndirectCounters counters_;
    bool early_submit_ = false;
};

// The one line of the draw log for an indirect draw that got past its count: the record's fields
// from its primitive mode on, where its count and records are read, and its index window.
std::string indirect_line(std::int64_t frame, const cmd::DrawIndirect& draw,
                          const IndirectIssue& issue);

}  // namespace ks::gfx::vk
