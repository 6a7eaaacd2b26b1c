// Queues and their builders: where the game's work leaves its threads.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using gfx::CommandHandle;
using gfx::JobKind;
using gfx::RaceCheck;

// The initializers are the defaults that the SetDefaults row gives a builder. Of these fields only
// the three sizes enter a calculation here; the others are stored and read back.
struct Builder {
    GuestAddress memory = 0;
    std::uint64_t memory_size = 0;
    std::uint64_t command_size = 0x10000;
    std::uint64_t compute_size = 0x40000;
    std::uint64_t control_size = 0x4000;
    std::uint64_t flush_threshold = 0;
    std::uint32_t flags = 0;
    std::uint32_t priority = 100;
};

constexpr std::uint64_t queue_memory_granularity = 4096;
constexpr std::uint64_t compute_bytes_per_dispatch = 256;

// A longer submission is not copied: the game waits for its replay.
constexpr std::size_t max_posted_lists = 4096;

// The three sizes are added first and rounded once. The defaults give 0x10000 + 0x40000 + 0x4000 =
// 0x54000, already a multiple of 4096; one more byte in any of them gives 0x55000.
std::uint64_t get_queue_memory_size(const Builder& builder) {
    return align_up(builder.command_size + builder.compute_size + builder.control_size,
                    queue_memory_granularity);
}

// The record comes from the front end's own pool and is attached to the game's object, where
// record_of finds it later. No builder is taken, so its sizes and priority do not reach the
// record.
bool initialize(QueueObject& object) {
    object.attach(front_end().queues.make());
    return true;
}

void finalize(QueueObject& object) { front_end().queues.destroy(retire(object)); }

void reset_memory_usage(const QueueObject* object) {
    if (nvn_queue* queue = record_of(object))
        *queue = {};
}

// The totals grow with each submission until reset_memory_usage zeroes them. Dispatches are
// charged at a flat rate, so a batch with three of them adds 768 bytes of compute memory.
void count_memory_usage(nvn_queue& queue, std::span<const CommandHandle> handles) {
    const gfx::RecordingCost cost = device().command_lists.cost_of(handles);
    queue.command_memory_used += cost.command_bytes;
    queue.control_memory_used += cost.control_bytes;
    queue.compute_memory_used += cost.dispatches * compute_bytes_per_dispatch;
}

// This is the body of a submit job, so it runs on the render thread. The same snapshot is checked
// on both sides of the submission: the first check must come before it, or a change made while the
// lists waited could not be told from one made during the replay.
void replay(std::span<const CommandHandle> handles, std::optional<RaceCheck::Snapshot>& snapshot) {
    if (snapshot)
        front_end().race_check.nvn_racechk_batch(*snapshot, RaceCheck::before_replay);
    device().renderer().submit_commands(handles);
    if (snapshot)
        front_end().race_check.nvn_racechk_batch(*snapshot, RaceCheck::during_replay);
}

// The snapshot is taken on the calling thread before anything is posted, so it records the lists
// as they were at submission.
void hand_over(std::span<const CommandHandle> handles) {
    std::optional<RaceCheck::Snapshot> snapshot;
    if (front_end().settings.race_check)
        snapshot = RaceCheck::snapshot(device().command_lists, handles);
    // A frame of zero means that no tag is pending. The tag's job is posted ahead of the batch's
    // job.
    if (const std::int32_t frame = device().markers.take_pending_tag()) {
        post_job(JobKind::other, [frame] {
            device().markers.nvn_drawtag_begin(frame, device().renderer().title());
        });
    }

    // The job borrows both the game's array and the local snapshot by reference, which holds only
    // because this call blocks until the job has run. A batch of 4096 lists still takes the
    // copying path; 4097 waits.
    if (handles.size() > max_posted_lists) {
        device().render_thread.nvn_job_run_and_wait(JobKind::submit,
                                                    [&] { replay(handles, snapshot); });
    } else {
        // The game may reuse its array once the call returns, so the job needs handles of its own.
        // Shared ownership keeps the one vector alive for both the job and the register of queued
        // batches.
        auto copy =
            std::make_shared<const std::vector<CommandHandle>>(handles.begin(), handles.end());
        // The batch is registered before its job is posted; otherwise the render thread could
        // report it taken before it was ever queued.
        device().queued_batches.queued(copy);
        post_job(JobKind::submit, [copy, snapshot = std::move(snapshot)]() mutable {
            device().queued_batches.taken(copy.get());
            replay(*copy, snapshot);
        });
    }
}

void submit_commands(const Ctx& c, const QueueObject* object, std::int32_t count,
                     const CommandHandle* array) {
    // A null array or a negative count becomes an empty span, so nothing below has to test for
    // either.
    const std::span handles(array, array ? std::max(count, 0) : 0);
    const auto shown = [&](std::size_t i) { return i < handles.size() ? handles[i] : 0; };
    trace_latency(c, "SUBMIT %d lists: %llx %llx %llx %llx", count, shown(0), shown(1), shown(2),
                  shown(3));
    // Empty submissions are counted too, because this comes before the early return.
    device().host.count_submit();
    if (handles.empty())
        return;

    // An object without a record loses only its tally; its lists are still submitted.
    if (nvn_queue* queue = record_of(object))
        count_memory_usage(*queue, handles);
    hand_over(handles);
    // For a posted batch the replay may not have started yet when this runs.
    front_end().presenter.after_submission();
}

void flush() {
    post_job(JobKind::flush, [] { device().renderer().flush(); });
}

// Unlike flush, which posts its job and returns, this holds the caller until the renderer has
// finished.
void finish() {
    device().render_thread.nvn_job_run_and_wait(JobKind::finish,
                                                [] { device().renderer().finish(); });
}

// The capability is tested first, so a renderer that reports no errors costs no round trip to the
// render thread. Any nonzero error code becomes true.
bool get_error() {
    return device().capabilities().reports_errors &&
           device().render_thread.ask(JobKind::get_error,
                                      [] { return device().renderer().get_error(); }) != 0;
}

constexpr host_handler_entry rows[] = {
    {"nvnQueueBuilderSetDefaults", sets_defaults<Builder>},
    {"nvnQueueBuilderSetFlags", sets<&Builder::flags>},
    {"nvnQueueBuilderGetFlags", gets<&Builder::flags>},
    {"nvnQueueBuilderSetCommandMemorySize", sets<&Builder::command_size>},
    {"nvnQueueBuilderGetCommandMemorySize", gets<&Builder::command_size>},
    {"nvnQueueBuilderSetComputeMemorySize", sets<&Builder::compute_size>},
    {"nvnQueueBuilderGetComputeMemorySize", gets<&Builder::compute_size>},
    {"nvnQueueBuilderSetControlMemorySize", sets<&Builder::control_size>},
    {"nvnQueueBuilderGetControlMemorySize", gets<&Builder::control_size>},
    {"nvnQueueBuilderSetCommandFlushThreshold", sets<&Builder::flush_threshold>},
    {"nvnQueueBuilderGetCommandFlushThreshold", gets<&Builder::flush_threshold>},
    {"nvnQueueBuilderSetQueuePriority", sets<&Builder::priority>},
    {"nvnQueueBuilderGetQueuePriority", gets<&Builder::priority>},
    {"nvnQueueBuilderSetQueueMemory", sets<&Builder::memory, &Builder::memory_size>},
    {"nvnQueueBuilderGetMemory", gets<&Builder::memory>},
    {"nvnQueueBuilderGetMemorySize", gets<&Builder::memory_size>},
    {"nvnQueueBuilderGetQueueMemorySize", handler<get_queue_memory_size>},

    {"nvnQueueInitialize", handler<initialize>},
    {"nvnQueueFinalize", handler<finalize>},
    {"nvnQueueSubmitCommands", handler<submit_commands>},
    {"nvnQueueFlush", handler<flush>},
    {"nvnQueueFinish", handler<finish>},
    {"nvnQueueGetError", handler<get_error>},
    {"nvnQueueGetTotalCommandMemoryUsed",
     gets_of_record<QueueObject, &nvn_queue::command_memory_used>},
    {"nvnQueueGetTotalControlMemoryUsed",
     gets_of_record<QueueObject, &nvn_queue::control_memory_used>},
    {"nvnQueueGetTotalComputeMemoryUsed",
     gets_of_record<QueueObject, &nvn_queue::compute_memory_used>},
    {"nvnQueueResetMemoryUsageCounts", handler<reset_memory_usage>},
};

}  // namespace

// A const at namespace scope has internal linkage unless an earlier declaration says extern, so
// other files can use this table only while an included header declares it that way.
const core::HandlerTable queue_calls = rows;

}  // namespace ks::nvn
