// Where the renderer's operations hand the game's recorded commands: the replay into passes,
// draws, dispatches and copies. The renderer's batch loop hands over the handles; looking them up,
// walking their records and everything a record means is the replayer's.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "gfx/common/frame_report.h"
#include "gfx/common/renderer.h"
#include "gfx/model/command_reader.h"
#include "gfx/vulkan/replay/bindings/samplers.h"

namespace ks::gfx::vk {

class Replayer {
public:
    virtual ~Replayer() = default;

    // One record of a list; depth 0 for a handle the game submitted, more for nested lists.
    virtual void replay(const nvn_cmd_record& record, int depth) = 0;
    // The lists of a submission, in order, each up to a record that cannot be one. An unknown or
    // expired handle is told of (throttled, one count for all depths) and skipped.
    virtual void replay_batch(std::span<const CommandHandle> handles) = 0;

    // Per batch, around the walk of its handles.
    virtual void begin_batch() {}
    virtual void end_batch() {}

    // Before each render-thread job, never waiting: lands what the GPU has finished.
    virtual void poll() {}

    // The renderer itself wrote a range of guest memory (a counter report, a read-back, a landing
    // of compute results): caches of guest memory forget what they held of it. A length of 0 means
    // all of guest memory.
    virtual void guest_written(std::uint64_t /*address*/, std::uint64_t /*length*/) {}

    // A texture the game finalized: its image goes once the GPU is done with it.
    virtual void texture_finalized(nvn_texture&) {}

    // The counts of the frame that ends, emptied.
    virtual FrameCounts take_frame_counts() { return {}; }

    // The settings panel's sampler settings: see Samplers::change_settings.
    virtual std::optional<std::size_t> change_samplers(const SamplerSettings&) { return 0; }

    // Lines of statistics for the exit report.
    virtual std::string report() const { return {}; }
};

}  // namespace ks::gfx::vk
