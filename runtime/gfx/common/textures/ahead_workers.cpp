/*
 * Converts compressed textures on a thread pool ahead of their use and keeps each result with its
 * texture. A request puts a Job in the texture's preparation slot and posts it; the worker copies
 * the guest's bytes, converts the copy and publishes the state, which status reads. Then take
 * empties the slot and hands the output over only if it still matches the guest's memory and the
 * wanted mode. The bytes that finished jobs hold are summed in a shared total that holds back new
 * requests.
 */
#include "gfx/common/textures/ahead_workers.h"

#include <algorithm>
#include <new>

#include "gfx/common/textures/piece_converter.h"
#include "gfx/common/textures/texture_contents.h"

namespace ks::gfx {

// The worker writes the results, and sets `state` last.
struct AheadWorkers::Job {
    using Owner = std::shared_ptr<Job>;

    const UploadPlan plan;
    const ByteView guest_bytes;
    // Shared because a texture may keep its job longer than the AheadWorkers lives, and the
    // destructor still subtracts from the total.
    const std::shared_ptr<std::atomic<std::uint64_t>> pending_bytes;

    Bytes snapshot{};  // the guest's bytes that `output` was made from
    Bytes output{};
    UploadMode mode = UploadMode::raw;
    std::uint64_t counted_bytes = 0;
    std::atomic<AheadStatus::State> state = AheadStatus::pending;

    ~Job() { *pending_bytes -= counted_bytes; }
};

std::optional<AheadStatus> AheadWorkers::status(const nvn_texture& texture) {
    const Job::Owner* owner = texture.preparation.get<Job::Owner>();
    if (!owner)
        return std::nullopt;
    const Job& job = **owner;
    // Read once and first: `mode` and `output` belong to the worker until the state says ready.
    const AheadStatus::State state = job.state;
    return state == AheadStatus::ready ? AheadStatus{state, job.mode, job.output.size()}
                                       : AheadStatus{state};
}

AheadStatus AheadWorkers::request(nvn_texture& texture) {
    // A job that ended as impossible answers here too, so it is not tried again until take clears
    // the slot.
    if (const std::optional<AheadStatus> known = status(texture))
        return *known;
    if (!pool_)
        pool_.emplace(settings_.ahead_threads,
                      platform::ThreadOptions{.name = "tex prepare",
                                              .priority = platform::Priority::below_normal});

    const TextureDescription& description = texture.description;
    const std::optional<ByteView> bytes = texture_bytes(texture);
    if (pool_->size() == 0 || !bytes || bytes->empty() || description.linear() ||
        !texture::is_compressed(description.format))
        return {AheadStatus::impossible};
    // Over the limit no job is made, so a later request tries afresh. The total grows only when a
    // job ends; queued and running ones are not in it yet.
    if (*pending_bytes_ > settings_.max_pending_bytes)
        return {AheadStatus::pending};

    // The pool gets a weak reference: if the texture drops its job before a worker reaches it,
    // lock fails and the work is skipped. A running job is kept alive by the worker's own
    // reference.
    const std::weak_ptr<Job> queued = texture.preparation.ensure<Job::Owner>(
        new Job{UploadPlan(description.shape()), *bytes, pending_bytes_});
    pool_->post([this, queued] {
        if (const Job::Owner job = queued.lock())
            run(*job);
    });
    return {AheadStatus::pending};
}

std::optional<Bytes> AheadWorkers::take(nvn_texture& texture, UploadMode mode) {
    const Job::Owner* owner = texture.preparation.get<Job::Owner>();
    if (!owner)
        return std::nullopt;
    // The copy keeps the job alive past the reset, which destroys the slot that `owner` points
    // into.
    const Job::Owner job = *owner;
    texture.preparation.reset();

    if (job->state == AheadStatus::pending) {
        counters_.add(PreparationCounter::unfinished);
        return std::nullopt;
    }
    // Compares the worker's copy with the guest's memory as it is now; a single changed byte makes
    // the result stale.
    const bool current =
        job->state == AheadStatus::ready && std::ranges::equal(job->snapshot, job->guest_bytes);
    counters_.add(current ? PreparationCounter::used : PreparationCounter::stale);
    if (!current || job->mode != mode)
        return std::nullopt;
    return std::move(job->output);
}

void AheadWorkers::run(Job& job) {
    const platform::Clock::time_point start = platform::Clock::now();
    bool converted = false;
    try {
        converted = convert(job);
    } catch (const std::bad_alloc&) {
        // The texture is converted at its use instead.
    }
    // Stored in the job so that its destructor subtracts exactly this amount, even after take has
    // moved the output away.
    job.counted_bytes = job.snapshot.size() + job.output.size();
    *job.pending_bytes += job.counted_bytes;
    counters_.add(PreparationCounter::worker_nanoseconds,
                  platform::Nanoseconds(platform::Clock::now() - start).count());
    // Must stay last: this atomic store publishes the other fields, and from then on another
    // thread may read or move them.
    job.state = converted ? AheadStatus::ready : AheadStatus::impossible;
}

bool AheadWorkers::convert(Job& job) {
    const UploadPlan& plan = job.plan;
    if (plan.piece(plan.piece_count() - 1).end() > job.guest_bytes.size())
        return false;
    // Conversion works from this copy, as the game may write to its memory meanwhile; take needs
    // the very bytes that were converted.
    append(job.snapshot, job.guest_bytes);

    // BC3 is the default. With the pack enabled, a hit gives BC7, and a miss gives RGBA8 if the
    // pack says that size fits.
    job.mode = UploadMode::bc3;
    if (pack_.enabled()) {
        std::optional<Bytes> packed = pack_.read(plan, job.snapshot);
        counters_.add(packed ? PreparationCounter::from_pack : PreparationCounter::not_in_pack);
        if (packed) {
            job.mode = UploadMode::bc7;
            job.output = *std::move(packed);
            return true;
        }
        if (pack_.rgba8_fits(plan.size(UploadMode::rgba8)))
            job.mode = UploadMode::rgba8;
    }

    job.output.reserve(plan.size(job.mode));
    PieceConverter converter(decoder_, PieceConverter::Threads::this_one);
    // Pieces are appended in index order, so the output is one run of bytes in the plan's order.
    for (std::uint64_t index = 0; index < plan.piece_count(); ++index) {
        const UploadPiece piece = plan.piece(index);
        const ByteView raw = converter.deswizzle(piece, job.snapshot);
        append(job.output, converter.convert(plan.shape.format, piece, raw, job.mode).data);
    }
    return true;
}

}  // namespace ks::gfx
