// Converts textures on background threads before their first use. A texture's attachment holds its
// job, so emptying the attachment cancels it. All calls come from the render thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "gfx/common/statistics.h"
#include "gfx/common/textures/image_decoder.h"
#include "gfx/common/textures/pack_source.h"
#include "gfx/model/texture.h"

namespace ks::gfx {

enum class PreparationCounter {
    from_pack,
    not_in_pack,
    read_again,
    worker_nanoseconds,
    used,
    stale,
    unfinished,
    count,
};

struct AheadStatus {
    enum State { impossible, pending, ready };

    State state;
    // Both when ready.
    UploadMode mode = UploadMode::raw;
    std::uint64_t size = 0;
};

class AheadWorkers {
public:
    AheadWorkers(const PreparationSettings& settings, ImageDecoder& decoder, PackSource& pack,
                 Tally<PreparationCounter>& counters)
        : settings_(settings), decoder_(decoder), pack_(pack), counters_(counters) {}

    // Queues the texture unless it has a job, or too much is waiting to be used.
    AheadStatus request(nvn_texture& texture);

    // Nothing without a job.
    static std::optional<AheadStatus> status(const nvn_texture& texture);

    // Ends the texture's job. Gives its pieces if it is finished, in that mode, and of the bytes
    // that the guest has now.
    std::optional<Bytes> take(nvn_texture& texture, UploadMode mode);

    // 0 before the first request.
    unsigned thread_count() const { return pool_ ? pool_->size() : 0; }

private:
    struct Job;

    void run(Job& job);
    bool convert(Job& job);

    const PreparationSettings& settings_;
    ImageDecoder& decoder_;
    PackSource& pack_;
    Tally<PreparationCounter>& counters_;
    // Shared with the jobs, as a texture may outlive the workers.
    std::shared_ptr<std::atomic<std::uint64_t>> pending_bytes_ =
        std::make_shared<std::atomic<std::uint64_t>>();
    std::optional<WorkerPool> pool_;
};

}  // namespace ks::gfx
