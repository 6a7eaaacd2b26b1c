/*
 * Replays a list of pipeline records on several threads, so that the pipelines exist before draws
 * and dispatches ask for them. Each worker thread runs work() once, taking records from the shared
 * list until it runs out, and the last to finish wakes the waiters. The number of work() calls has
 * to reach the worker count given at construction, or a wait without a deadline never returns.
 */
#include "gfx/vulkan/pipelines/pipelines_ahead.h"

#include <fmt/format.h>

namespace ks::gfx::vk {

using Clock = std::chrono::steady_clock;

PipelinesAhead::PipelinesAhead(StageTable& stages, PipelineTable& pipelines,
                               std::vector<PipeRecord> listed, unsigned workers)
    : stages_(stages), pipelines_(pipelines), listed_(std::move(listed)), workers_(workers) {
    counts_.listed = listed_.size();
}

void PipelinesAhead::work() {
    // The atomic index gives each record to one worker; each worker also takes one index past the
    // end before it stops.
    for (std::size_t i = next_.fetch_add(1); i < listed_.size(); i = next_.fetch_add(1))
        make(listed_[i]);
    std::lock_guard hold(lock_);
    if (++finished_ != workers_)
        return;
    counts_.ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    done_signal_.notify_all();
}

void PipelinesAhead::make(const PipeRecord& record) {
    std::uint64_t stages = 0;
    bool present = false;
    if (record.kind == PipeKind::compute) {
        if (const Stage* compute = stages_.load(StageKind::compute, record.first)) {
            ++stages;
            present = true;
            pipelines_.compute_pipeline_ahead(*compute, true);
        }
    } else {
        const Stage* vertex = stages_.load(StageKind::vertex, record.first);
        const Stage* fragment =
            record.second ? stages_.load(StageKind::fragment, record.second) : nullptr;
        stages += (vertex != nullptr) + (fragment != nullptr);
        // A second of 0 means the record has no fragment stage, so the vertex stage alone
        // completes it. A non-zero one that fails to load counts the record as missing, though its
        // loaded vertex stage is still counted.
        present = vertex && (fragment || record.second == 0);
        if (present) {
            PipeKey key = record.key;
            // Serial numbers come from the stages just loaded; the rest of the key is the
            // record's.
            key.vertex_stage = vertex->serial;
            key.fragment_stage = fragment ? fragment->serial : 0;
            pipelines_.make_ahead(key, *vertex, fragment);
        }
    }
    std::lock_guard hold(lock_);
    counts_.stages += stages;
    // Counted as made even when make_ahead found the pipeline already there, since its answer is
    // not looked at.
    ++(present ? counts_.made : counts_.missing);
}

bool PipelinesAhead::done() const {
    std::lock_guard hold(lock_);
    return finished_ >= workers_;
}

bool PipelinesAhead::wait(std::optional<Clock::time_point> deadline) {
    std::unique_lock hold(lock_);
    const auto ready = [this] { return finished_ >= workers_; };
    if (!deadline) {
        done_signal_.wait(hold, ready);
        return true;
    }
    return done_signal_.wait_until(hold, *deadline, ready);
}

AheadCounts PipelinesAhead::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

std::optional<std::string> PipelinesAhead::report_once() {
    if (reported_.exchange(true))
        return std::nullopt;
    const auto start = Clock::now();
    wait();
    const double waited = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const AheadCounts counts = this->counts();
    // The wait had no deadline, so every worker has left its loop and none still reads the list.
    listed_.clear();
    listed_.shrink_to_fit();
    return fmt::format(
        "nvn_vk: pipelines made ahead: {} of {} listed ({} stages from their records, {} entries "
        "without their stage files) in {:.0f} ms on {} threads; the first batch waited {:.0f} ms "
        "for them\n",
        counts.made, counts.listed, counts.stages, counts.missing, counts.ms, workers_, waited);
}

}  // namespace ks::gfx::vk
