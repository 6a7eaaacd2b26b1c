#include "gfx/vulkan/stages/store_preparation.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "base/env.h"
#include "core/trace.h"
#include "gfx/vulkan/prepare/container.h"
#include "gfx/vulkan/prepare/dat_container.h"

namespace ks::gfx::vk {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned marker_version = 24;
constexpr auto wait_step = 200ms;

// One variation or one DAT entry, with the file its descriptions point into.
struct Work {
    std::shared_ptr<const Bytes> file;
    std::optional<StageDesc> vertex, fragment, compute;
};

// As the workers make a program the game hands over: each stage with the all-zero key, and the
// vertex variant that writes what the fragment stage reads beyond the vertex stage's outputs.
void prepare_work(StageTable& stages, const Work& work) {
    if (work.compute)
        (void)stages.prepare(*work.compute, {});
    PreparedStage vertex, fragment;
    if (work.vertex)
        vertex = stages.prepare(*work.vertex, {});
    if (work.fragment)
        fragment = stages.prepare(*work.fragment, {});
    if (work.vertex && work.fragment && vertex.made && fragment.made)
        if (const std::uint32_t forced = fragment.inputs & ~vertex.outputs)
            (void)stages.prepare(*work.vertex, {.key_word = forced});
}

}  // namespace

std::string preparation_marker_name(bool scaled, bool stage_libraries, std::uint32_t vendor,
                                    std::uint32_t device, std::uint32_t driver) {
    return fmt::format("prepared_v{}_int2_s{}_{}_{:04x}_{:04x}_{:08x}.txt", marker_version,
                       scaled ? 4 : 0, stage_libraries ? "lib" : "nolib", vendor, device, driver);
}

StorePreparationSettings StorePreparationSettings::from_environment(Path store, Path marker,
                                                                    std::optional<Path> late_list) {
    StorePreparationSettings settings{
        .store = std::move(store), .marker = std::move(marker), .late_list = std::move(late_list)};
    settings.ignore_marker = env::integer("KS_VK_PREP").value_or(1) == 2;
    settings.keep = static_cast<std::size_t>(
        std::clamp<std::int64_t>(env::integer("KS_VK_PREP_KEEP").value_or(0), 0,
                                 static_cast<std::int64_t>(most_store_files)));
    if (const auto limit = env::integer("KS_VK_PREP_LIMIT"); limit && *limit > 0)
        settings.limit = static_cast<std::size_t>(*limit);
    return settings;
}

StorePreparation::StorePreparation(StageTable& stages, Scheduler& scheduler,
                                   StorePreparationSettings settings)
    : stages_(stages), scheduler_(scheduler), settings_(std::move(settings)) {
    std::error_code ignored;
    marker_found_ = !settings_.ignore_marker && std::filesystem::exists(settings_.marker, ignored);
}

void StorePreparation::run(const std::function<bool()>& closing) {
    const auto start = Clock::now();
    std::vector<StoreFile> files = list_store(settings_.store);
    if (files.empty()) {
        counters_.state = static_cast<int>(PreparationState::none);
        return;
    }
    if (settings_.late_list) {
        const std::set<std::string> late = read_late_list(*settings_.late_list);
        for (StoreFile& file : files)
            file.late = late.contains(file.name);
    }
    const std::size_t keep = std::min(settings_.keep, files.size());
    const PreparationOrder order = preparation_order(files, keep);
    // An earlier run prepared the rest for this GPU and driver.
    std::size_t count = marker_found_ && keep < files.size() ? keep : order.order.size();
    if (settings_.limit && *settings_.limit < count) {
        count = *settings_.limit;
        limited_ = true;
        core::buffered_printf(
            "nvn_vk_prep: TEST: only the first %d containers are prepared (KS_VK_PREP_LIMIT): no "
            "marker will be written\n",
            static_cast<int>(count));
    }
    counters_.containers_known = count;
    counters_.state = static_cast<int>(PreparationState::preparing);
    if (count != 0)
        core::buffered_printf(
            "nvn_vk_prep: order: %d file(s) whose pool an earlier run saw laid inside a fight, "
            "then %d layout-archive containers (smallest first), then %d others (largest "
            "first)\n",
            static_cast<int>(order.late), static_cast<int>(order.layout_archives),
            static_cast<int>(order.others));
    for (std::size_t i = 0; i < count; ++i) {
        if (closing() || scheduler_.closing())
            return;
        queue_file(files[order.order[i]], closing);
        ++counters_.containers_scanned;
        if (!wait_for_jobs(settings_.most_waiting, closing))
            return;
    }
    if (!wait_for_jobs(0, closing))
        return;
    complete_ = true;
    counters_.state = static_cast<int>(PreparationState::finished);
    core::buffered_printf(
        "nvn_vk_prep: FINISHED%s: %d of %d containers, %lld variations, %lld preparation jobs in "
        "%.1f s; %d containers not understood\n",
        marker_found_ ? " (the containers kept in memory; the rest was prepared by an earlier run)"
                      : ": every stage of every container of the game's data is made",
        static_cast<int>(counters_.containers_scanned.load()), static_cast<int>(files.size()),
        static_cast<long long>(counters_.variations.load()),
        static_cast<long long>(counters_.jobs_done.load()),
        std::chrono::duration<double>(Clock::now() - start).count(),
        static_cast<int>(counters_.not_understood.load()));
}

void StorePreparation::queue_file(const StoreFile& listed, const std::function<bool()>& closing) {
    Result<Bytes> read = read_file(settings_.store / listed.name);
    if (!read) {
        ++counters_.not_understood;
        return;
    }
    const auto file = std::make_shared<const Bytes>(*std::move(read));
    const auto queue = [&](Work work) {
        ++counters_.jobs_known;
        scheduler_.push(JobList::preparation, [this, work = std::move(work)] {
            prepare_work(stages_, work);
            ++counters_.jobs_done;
        });
    };
    std::uint64_t variations = 0;
    bool understood = false;
    if (listed.kind == StoreKind::bnsh) {
        if (file->size() >= container_header_size && looks_like_container(*file))
            if (const auto scan =
                    scan_container(*file, 0, settings_.scaled, [&](const ScannedProgram& program) {
                        if (!closing())
                            queue({file, program.vertex, program.fragment, program.compute});
                    })) {
                understood = true;
                variations = scan->variations;
            }
    } else if (const auto entries = scan_dat(*file, settings_.scaled, [&](const StageDesc& desc) {
                   if (closing())
                       return;
                   Work work{file, {}, {}, {}};
                   (desc.is_compute()                          ? work.compute
                    : desc.stage == nvn_shader_stage::fragment ? work.fragment
                                                               : work.vertex) = desc;
                   queue(std::move(work));
               })) {
        understood = true;
        variations = *entries;
    }
    counters_.not_understood += !understood;
    counters_.variations += variations;
}

// Until at most `waiting` preparation jobs are left undone; false when the host closes first.
bool StorePreparation::wait_for_jobs(std::size_t waiting, const std::function<bool()>& closing) {
    while (counters_.jobs_known - counters_.jobs_done > waiting) {
        if (closing() || scheduler_.closing())
            return false;
        (void)scheduler_.wait_until(
            [this, waiting](const SchedulerCounts&) {
                return counters_.jobs_known - counters_.jobs_done <= waiting;
            },
            Clock::now() + wait_step);
    }
    return true;
}

bool StorePreparation::write_marker() const {
    if (!complete_ || limited_)
        return false;
    const std::string text =
        fmt::format("{} containers prepared\n", counters_.containers_scanned.load());
    return static_cast<bool>(write_file(settings_.marker, bytes_of(text)));
}

}  // namespace ks::gfx::vk
