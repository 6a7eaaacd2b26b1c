/*
 * Decides whether the driver's pipeline cache is worth writing at exit, reads it out and replaces
 * the cache file with it, followed by the preparation's marker. `save` reads the data out on the
 * calling thread; the render thread's data is then written by another thread where one can be
 * started, the other callers' data at once. Read-outs are numbered under `thread_lock_`, and the
 * numbers keep a slow writer from putting older data over newer. `frame_presented` takes no lock,
 * so presenting goes on during a read-out while it measures the gaps between frames for the
 * printed report.
 */
#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"

#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "platform/thread.h"

namespace ks::gfx::vk {
namespace {

// Part of both marker names, so a new number gives both markers new file names.
constexpr std::uint32_t cache_version = 24;

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

const char* reader_text(SaveCaller caller) {
    switch (caller) {
    case SaveCaller::exit_path: return "on the exit path";
    case SaveCaller::render_thread: return "by the render thread inside a held loading screen";
    case SaveCaller::preparation:
        return "BY THE PREPARATION THREAD DURING PLAY (KS_VK_PCSAVE=prep)";
    }
    return "";
}

// A file that is missing or cannot be queried counts as 0 bytes, which `decide_exit_save` takes as
// a reason to write.
std::uint64_t size_on_disk(const Path& path) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

// Any one of the four reasons is enough. Three unsaved creations with a file present, no marker
// due and `always` off leave the file alone. The text of the refusal spells out the limit of 8, so
// it has to change together with `worth_rewriting`.
ExitSaveDecision decide_exit_save(const ExitSaveFacts& facts) {
    const bool write = facts.unsaved >= PipelineCacheSaver::worth_rewriting || facts.marker_due ||
                       facts.file_size == 0 || facts.always;
    if (write)
        return {true, fmt::format("nvn_vk: pipeline cache: {} creations since {} were not in it{}: "
                                  "written at exit\n",
                                  facts.unsaved, facts.saved_before ? "the last save" : "the start",
                                  facts.marker_due       ? " and the preparation's marker is due"
                                  : facts.file_size == 0 ? " and there is no file yet"
                                                         : "")};
    return {false,
            fmt::format("nvn_vk: pipeline cache NOT rewritten at exit: {} creations were added "
                        "since {} (under 8: not worth rewriting the file; KS_VK_PCSAVE=always "
                        "writes it anyway)\n",
                        facts.unsaved,
                        facts.saved_before ? "the last save of this run" : "it was read at start")};
}

PipelineCacheSaver::PipelineCacheSaver(Settings settings, ReadOut read_out, Print print)
    : settings_(std::move(settings)), read_out_(std::move(read_out)), print_(std::move(print)) {}

// The writing threads use this object, so it waits for them without a time limit. Holding
// `thread_lock_` meanwhile does not block them, since `write` takes only `file_lock_`.
PipelineCacheSaver::~PipelineCacheSaver() {
    std::lock_guard hold(thread_lock_);
    for (std::future<void>* thread : {&thread_, &outlived_})
        if (thread->valid())
            thread->wait();
}

bool PipelineCacheSaver::wait(std::chrono::milliseconds limit) {
    std::lock_guard hold(thread_lock_);
    // One deadline serves both threads, so the limit bounds the whole wait and not each part of
    // it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (std::future<void>* thread : {&thread_, &outlived_})
        if (thread->valid() && thread->wait_until(deadline) != std::future_status::ready)
            return false;
    return true;
}

bool PipelineCacheSaver::save(SaveCaller caller, bool marker_due, PreparedCounts prepared) {
    const std::int64_t created = created_.load(std::memory_order_relaxed);
    const std::uint64_t size = size_on_disk(settings_.file);
    if (caller == SaveCaller::exit_path) {
        const ExitSaveDecision decision =
            decide_exit_save({unsaved(), saved_before_.load(), marker_due, size, settings_.always});
        print_(decision.line);
        if (!decision.write)
            return false;
    }

    // The count is noted before the read-out: creations from here on are for the next save, and
    // a save that fails or is skipped does not carry these to it.
    for (std::int64_t saved = saved_.load();
         saved < created && !saved_.compare_exchange_weak(saved, created);) {
    }
    saved_before_.store(true);

    // Held through the read-out, so two saves never read out at once and the read-out numbers
    // follow the order in which the data was taken.
    std::lock_guard hold(thread_lock_);
    if (thread_.valid()) {
        const bool exit = caller == SaveCaller::exit_path;
        if (thread_.wait_for(exit ? settings_.exit_wait : std::chrono::milliseconds(0)) ==
            std::future_status::ready)
            thread_.get();
        else if (exit)
            outlived_ = std::move(thread_);  // the exit's save goes on: the newer data
        else
            return false;  // an earlier save still writes: this one is skipped, not queued
    }
    // The probe of the preparation thread's save runs its first calls before the read-out.
    std::unique_ptr<ReadOutProbe> probe;
    if (caller == SaveCaller::preparation && settings_.probe)
        if ((probe = settings_.probe()))
            (void)probe->wait_first(std::chrono::seconds(3));
    ReadOutFacts facts{.caller = caller, .priority = platform::thread_priority_number()};
    if (settings_.moment)
        facts.moment = settings_.moment();
    const std::uint64_t read_out = ++read_outs_;
    // Cleared before the flag goes up: the other way round, a gap recorded by a present in between
    // would be lost.
    longest_gap_ns_.store(0);
    reading_out_.store(true);
    if (probe)
        probe->read_out_began();
    const Clock::time_point start = Clock::now();
    Result<CacheData> data = read_out_(caller == SaveCaller::preparation ? 0 : size);
    facts.ms = ms_between(start, Clock::now());
    reading_out_.store(false);
    facts.longest_gap_ms = static_cast<double>(longest_gap_ns_.load()) / 1e6;
    if (probe) {
        probe->read_out_ended();
        const ProbeFigures figures = probe->stop(std::chrono::seconds(30));
        print_(fmt::format(
            "nvn_vk: TEST probe: a stage library made again from the same cache by another "
            "thread (normal priority): longest call {:.1f} ms in the 20 calls BEFORE the "
            "read-out, {:.1f} ms in the {} calls DURING it (read-out {:.0f} ms)\n",
            figures.longest_before_ms, figures.longest_during_ms, figures.during, facts.ms));
    }
    // Nothing was read out, so the file on disk stays as it is.
    if (!data || data->bytes.empty())
        return false;
    facts.one_call = data->one_call;
    if (caller == SaveCaller::render_thread) {
        // Shared because `std::function` needs a job that can be copied, and because this function
        // must still hold the bytes if starting the thread throws.
        auto bytes = std::make_shared<Bytes>(std::move(data->bytes));
        std::function<void()> job = [this, bytes, facts, marker_due, prepared, read_out] {
            write(std::move(*bytes), facts, marker_due, prepared, true, read_out);
        };
        try {
            thread_ = settings_.start_thread ? settings_.start_thread(std::move(job))
                                             : std::async(std::launch::async, std::move(job));
            // True here means that the write was handed over; its outcome shows only in the line
            // that `write` prints.
            return true;
        } catch (const std::system_error&) {
            // No thread could be made: the bytes are still here, written on this thread.
        }
        return write(std::move(*bytes), facts, marker_due, prepared, false, read_out);
    }
    return write(std::move(data->bytes), facts, marker_due, prepared, false, read_out);
}

void PipelineCacheSaver::frame_presented() {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    // The first present has nothing to measure from. A gap counts when the present that ends it
    // falls within a read-out, even if it began earlier.
    const std::int64_t last = last_present_ns_.exchange(now);
    if (last == 0 || !reading_out_.load())
        return;
    std::int64_t longest = longest_gap_ns_.load();
    // A failed exchange reloads `longest`, so the loop ends as soon as a gap at least as long is
    // stored.
    while (now - last > longest && !longest_gap_ns_.compare_exchange_weak(longest, now - last)) {
    }
}

Result<> PipelineCacheSaver::replace_unless_older(ByteView data, std::uint64_t read_out,
                                                  bool& older) {
    // Joined as a path: the file's name may hold letters that no code page spells.
    Path aside = settings_.file;
    // The read-out's number keeps two writers apart: read-out 3 writes to the file's name with
    // `.save3` added. The slow writing happens before `file_lock_` is taken, which then covers
    // only the comparison and the rename.
    aside += fmt::format(".save{}", read_out);
    KS_TRY(replace_file(aside, data));
    if (settings_.written_aside)
        settings_.written_aside();
    std::lock_guard hold(file_lock_);
    // If read-out 2 is still being written while read-out 3 is renamed into place, 2 finds 3 as
    // the newest and removes its own file. That is reported through `older`, not as an error.
    older = read_out < newest_written_;
    if (older) {
        (void)remove_file(aside);
        return {};
    }
    const Result<> renamed = rename_file(aside, settings_.file);
    if (!renamed) {
        (void)remove_file(aside);
        return renamed;
    }
    // Noted only after the rename succeeded, so a failed save does not turn away an older one that
    // could still be written.
    newest_written_ = read_out;
    return {};
}

bool PipelineCacheSaver::write(Bytes data, const ReadOutFacts& facts, bool marker_due,
                               PreparedCounts prepared, bool own_thread, std::uint64_t read_out) {
    const Clock::time_point start = Clock::now();
    bool older = false;
    const Result<> written = replace_unless_older(data, read_out, older);
    const double ms = ms_between(start, Clock::now());
    print_(fmt::format(
        "nvn_vk: pipeline cache {}: {} KB, {}; vkGetPipelineCacheData {:.0f} ms ({}), on a thread "
        "of priority {}; file written in {:.0f} ms{}; longest time between two presented frames "
        "while the cache was read out: {:.0f} ms (frame {}, {})\n",
        !written ? "NOT SAVED (the file could not be written)"
        : older  ? "NOT SAVED (a save read out later wrote the file first)"
                 : "saved",
        data.size() / 1024, reader_text(facts.caller), facts.ms,
        facts.one_call ? "one call" : "two calls: size, then data", facts.priority, ms,
        own_thread ? " by a thread of its own" : "", facts.longest_gap_ms, facts.moment.frame,
        facts.moment.fight ? "IN A FIGHT" : "no fight"));
    if (!written || older)
        return false;
    // The marker makes the next start skip the preparation, so it is written only once the cache
    // holding that work is in place.
    if (marker_due && settings_.marker && write_preparation_marker(*settings_.marker, prepared))
        print_(
            fmt::format("nvn_vk_prep: marker {} written with the pipeline cache: the next start "
                        "skips the preparation\n",
                        settings_.marker->string()));
    return true;
}

// Everything that tells one setup from another goes into the name, so a new driver or another
// device leads to a different marker. Numbers are padded hexadecimal: a driver value of 42 ends
// the name in `0000002a.txt`.
std::string preparation_marker_name(const MarkerFacts& facts) {
    return fmt::format("prepared_v{}_int2{}_s{}_{}_{:04x}_{:04x}_{:08x}.txt", cache_version, "",
                       facts.scaled ? 4 : 0, facts.stage_libraries ? "lib" : "nolib", facts.vendor,
                       facts.device, facts.driver);
}

std::string warm_marker_name(const MarkerFacts& facts) {
    return fmt::format("compiled4_v{}_s{}_{}_{:04x}_{:04x}_{:08x}.txt", cache_version,
                       facts.scaled ? 3 : 0, "", facts.vendor, facts.device, facts.driver);
}

Result<> write_preparation_marker(const Path& path, PreparedCounts prepared) {
    return replace_text(path, fmt::format("{} containers, {} variations\n", prepared.containers,
                                          prepared.variations));
}

}  // namespace ks::gfx::vk
