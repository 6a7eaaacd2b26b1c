// Where the front end and the renderer meet: the objects that the game has made, the thread that
// the renderer runs on, and the renderer itself. Each public member guards its own state.
#pragma once

#include <atomic>
#include <memory>

#include "gfx/common/command_lists.h"
#include "gfx/common/compute_compare.h"
#include "gfx/common/debug_labels.h"
#include "gfx/common/frame_markers.h"
#include "gfx/common/frame_report.h"
#include "gfx/common/host.h"
#include "gfx/common/memory_registry.h"
#include "gfx/common/queued_batches.h"
#include "gfx/common/records.h"
#include "gfx/common/render_thread.h"
#include "gfx/common/renderer.h"

namespace ks::gfx {

// The game chooses these after the renderer has started, so a renderer reads them at submission.
struct DeviceModes {
    std::atomic<std::uint32_t> window_origin = 0;  // 0 lower left, otherwise upper left
    std::atomic<std::uint32_t> depth = 0;          // 0 from -1 to 1, otherwise from 0 to 1
};

class Device {
public:
    // Returns once the renderer has started on the new render thread, or with its error.
    static Result<std::unique_ptr<Device>> nvn_renderer_start(std::unique_ptr<Renderer> renderer,
                                                              Host& host);

    // The host never gets here: its process ends around the render thread.
    ~Device();

    Renderer& renderer() const { return *renderer_; }
    const RendererCapabilities& capabilities() const { return capabilities_; }

    // Whether game threads answer waits for syncs themselves where they can.
    bool fast_sync() const { return fast_sync_; }

    // The renderer's last act of a present. Returns the number of the frame that has ended.
    std::int64_t nvn_frame_end(const FrameCounts& counts);

    // From any thread, for a renderer with held presents (nothing otherwise): the job that shows
    // the picture held for the pacer's tick, and the one that shows the game's frame held behind a
    // generated picture. On the render thread the job runs at once.
    void nvn_post_present_now();
    void nvn_post_present_late();
    // From the settings panel's thread: the renderer's settings job. One waits in the queue at
    // most; a post while it waits is taken up by it.
    void nvn_post_settings_job();

    // At exit, on any thread: lets the renderer save its work, for a limited time.
    void shut_down();

    Host& host;
    DeviceModes modes;
    MemoryRegistry memory;
    Records records;
    Descriptors descriptors;
    CommandLists command_lists;
    DebugLabels labels;
    FrameMarkers markers;
    ComputeCompare compute_compare;
    QueuedBatches queued_batches;
    RenderThread render_thread;

private:
    Device(std::unique_ptr<Renderer> renderer, Host& host);

    std::unique_ptr<Renderer> renderer_;
    const RendererCapabilities capabilities_;
    const bool fast_sync_;
    std::atomic<bool> settings_job_queued_ = false;
    FrameReport frame_report_;
};

}  // namespace ks::gfx
