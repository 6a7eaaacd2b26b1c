#include "gfx/vulkan/pipelines/files/pipeline_cache_save.h"

#include <fmt/format.h>

#include <chrono>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t cache_version = 24;

std::uint64_t size_on_disk(const Path& path) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

}  // namespace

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

PipelineCacheSaver::~PipelineCacheSaver() {
    std::lock_guard hold(thread_lock_);
    if (thread_.valid())
        thread_.wait();
}

bool PipelineCacheSaver::wait(std::chrono::milliseconds limit) {
    std::lock_guard hold(thread_lock_);
    return !thread_.valid() || thread_.wait_for(limit) == std::future_status::ready;
}

bool PipelineCacheSaver::save(SaveCaller caller, bool marker_due, PreparedCounts prepared) {
    const std::int64_t counted = unsaved();
    const std::uint64_t size = size_on_disk(settings_.file);
    if (caller == SaveCaller::exit_path) {
        const ExitSaveDecision decision =
            decide_exit_save({counted, saved_before_.load(), marker_due, size, settings_.always});
        print_(decision.line);
        if (!decision.write)
            return false;
    }

    std::lock_guard hold(thread_lock_);
    if (thread_.valid()) {
        const auto limit =
            caller == SaveCaller::exit_path ? std::chrono::seconds(60) : std::chrono::seconds(0);
        if (thread_.wait_for(limit) != std::future_status::ready)
            return false;  // an earlier save still writes: this one is skipped, not queued
        thread_.get();
    }
    Result<Bytes> data = read_out_(caller == SaveCaller::preparation ? 0 : size);
    if (!data || data->empty())
        return false;
    if (caller == SaveCaller::render_thread) {
        thread_ = std::async(std::launch::async, [this, bytes = std::move(*data), marker_due,
                                                  prepared, counted]() mutable {
            write(std::move(bytes), marker_due, prepared, counted);
        });
        return true;
    }
    return write(std::move(*data), marker_due, prepared, counted);
}

bool PipelineCacheSaver::write(Bytes data, bool marker_due, PreparedCounts prepared,
                               std::int64_t counted) {
    const auto start = std::chrono::steady_clock::now();
    const Result<> written = replace_file(settings_.file, data);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    print_(fmt::format("nvn_vk: pipeline cache {}: {} KB; file written in {:.0f} ms\n",
                       written ? "saved" : "NOT SAVED (the file could not be written)",
                       data.size() / 1024, ms));
    if (!written)
        return false;
    // Creations made while this save read and wrote stay counted for the next one.
    unsaved_.fetch_sub(counted, std::memory_order_relaxed);
    saved_before_.store(true);
    if (marker_due && settings_.marker && write_preparation_marker(*settings_.marker, prepared))
        print_(
            fmt::format("nvn_vk_prep: marker {} written with the pipeline cache: the next start "
                        "skips the preparation\n",
                        settings_.marker->string()));
    return true;
}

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
