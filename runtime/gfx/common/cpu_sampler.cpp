/*
 * Prints how much processor time the threads of the process took per frame since the last report,
 * busiest first. A request starts a thread that builds and writes the line, and first joins the
 * one before it, so two such threads never work on reported_ together.
 */
#include "gfx/common/cpu_sampler.h"

#include <algorithm>
#include <functional>

#include "gfx/common/device.h"

namespace ks::gfx {
namespace {

constexpr std::size_t threads_shown = 10;
constexpr double least_ms_shown = 0.05;

}  // namespace

void CpuSampler::request_report() {
    if (thread_.id() != 0)
        thread_.join();
    auto thread =
        platform::Thread::start({.name = "cpu report"}, [this] { core::console_write(report()); });
    if (thread)
        thread_ = *std::move(thread);
}

std::string CpuSampler::report() {
    std::vector<std::pair<double, platform::ThreadId>> usage;
    double total = 0;
    // Only threads that still exist are put back into reported_, so ended ones drop out of it.
    auto earlier = std::exchange(reported_, {});
    for (const platform::ThreadId thread : platform::process_threads()) {
        if (const auto time = platform::thread_processor_time(thread)) {
            // A thread that the last report did not see has no earlier time, so all its time so
            // far counts.
            usage.emplace_back(in_milliseconds(*time - earlier[thread]) / frames_per_report,
                               thread);
            // Summed before the list is cut to ten, so the total includes threads that are not
            // shown.
            total += usage.back().first;
            reported_[thread] = *time;
        }
    }
    std::ranges::sort(usage, std::greater());
    usage.resize(std::min(usage.size(), threads_shown));

    std::string line = core::string_printf("nvn_perf: cpu ms/frame by thread (all %.1f):", total);
    for (const auto& [milliseconds, thread] : usage) {
        if (milliseconds > least_ms_shown)
            line += core::string_printf(" %s[%lu] %.1f", name_of(thread), thread, milliseconds);
    }
    return line + '\n';
}

std::string CpuSampler::name_of(platform::ThreadId thread) const {
    if (thread == device_.render_thread.id())
        return "render(host)";
    if (thread == device_.markers.nvn_present_thread_id())
        return "main";
    return device_.host.guest_thread_name(thread).value_or("host");
}

}  // namespace ks::gfx
