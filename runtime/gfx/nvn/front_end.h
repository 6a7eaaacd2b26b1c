// The NVN API as the game sees it. The entry points reach their state through front_end(), and a
// renderer only through the device's render thread.
#pragma once

#include <atomic>
#include <span>
#include <string>

#include "gfx/common/device.h"
#include "gfx/common/race_check.h"
#include "gfx/nvn/command_buffer.h"
#include "gfx/nvn/device_info.h"
#include "gfx/nvn/presenter.h"
#include "gfx/nvn/queue.h"
#include "gfx/nvn/settings.h"
#include "gfx/nvn/shader_loader.h"
#include "gfx/nvn/storage_rules.h"

namespace ks::nvn {

// What the game library has found in the platform's SDK.
struct SdkFacts {
    std::span<const std::int32_t> device_info;
    std::optional<SdkSymbols> symbols;  // nothing while sdk.elf is not mapped
};

// One at a time; it serves the entry points for as long as it exists.
class FrontEnd {
public:
    FrontEnd(gfx::Device& device, const SdkFacts& sdk, Settings settings);
    FrontEnd(const FrontEnd&) = delete;
    ~FrontEnd();

    // The graphics lines of the exit report.
    std::string nvn_gl_print_stats() const;

    gfx::Device& device;
    const Settings settings;

    DeviceInfo device_info;
    StorageRules storage_rules;
    ShaderLoader shader_loader;
    Presenter presenter;
    gfx::RaceCheck race_check;  // the render thread's

    RecordOwner<nvn_cmdbuf> command_buffers;
    RecordOwner<nvn_queue> queues;
    RecordOwner<nvn_window> windows;

    // The guest's device, as the builders were last given it.
    std::atomic<GuestAddress> api_device = 0;
    std::atomic<GuestAddress> memory_device = 0;
    std::atomic<std::int32_t> debug_domains = 0;
};

FrontEnd& front_end();

inline gfx::Device& device() { return front_end().device; }

// A job that the game need not wait for, unless KS_SYNC_SUBMIT makes it.
template <class Work>
void post_job(gfx::JobLabel label, Work work) {
    if (front_end().settings.sync_submit)
        device().render_thread.nvn_job_run_and_wait(label, work);
    else
        device().render_thread.nvn_job_post(label, std::move(work));
}

// The start of most Finalize calls: the jobs queued before still see the object. Answers its
// record.
template <class Object>
auto* retire(Object& object) {
    device().render_thread.nvn_job_barrier();
    device().labels.nvn_label_clear(object.address());
    return object.detach();
}

void print_latency_line(const Ctx& c, double milliseconds, std::string_view text);

// A line of the latency trace, while one is being printed.
template <class... Args>
void trace_latency(const Ctx& c, core::PrintfFormat<Args...> format, const Args&... arguments) {
    if (const auto milliseconds = device().host.latency_trace_ms())
        print_latency_line(c, *milliseconds, core::string_printf<Args...>(format, arguments...));
}

}  // namespace ks::nvn
