// A renderer that draws nothing and notes what it is asked to do.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/common/device.h"

namespace ks::test {

// The list of calls is locked, but `presented`, `transferred` and `sync_timeout` are plain fields,
// hence the need to wait before reading them. Queries such as `capabilities`, `sample_locations`
// and `sync_poll` leave no entry in the list.
class RecordingRenderer : public gfx::Renderer {
public:
    explicit RecordingRenderer(gfx::RendererCapabilities capabilities = {})
        : capabilities_(capabilities) {}

    // The calls since the last time, such as "submit Barrier DrawArrays" and "present 1".
    std::vector<std::string> take_calls();

    // What the renderer was given last. Read them after the job has been waited for.
    gfx::PresentRequest presented;
    // Shared by writes and reads, so the later transfer replaces the earlier; the noted call tells
    // which direction it was.
    gfx::TexelTransfer transferred;
    // Stored before the fence is checked, so it holds the timeout of a failed wait too.
    std::uint64_t sync_timeout = 0;

    // Called once per `submit_commands`, on the submitting thread; an empty function is skipped.
    std::function<void()> during_replay;
    // Atomic because a test may flip it while another thread waits or polls.
    std::atomic<bool> gpu_idle = true;  // whether fences pass

    std::string_view name() const override { return "test"; }
    std::string_view title() const override { return "Test"; }
    gfx::RendererCapabilities capabilities() const override { return capabilities_; }

    Result<> start(gfx::Device& device) override;
    void shutdown() override { note("shutdown"); }
    void submit_commands(std::span<const gfx::CommandHandle> handles) override;
    void present_texture(const gfx::PresentRequest& request) override;
    void capture(const gfx::PresentRequest& request) override;
    void present_held(gfx::HeldPicture picture) override {
        note(picture == gfx::HeldPicture::at_tick ? "present_held at_tick"
                                                  : "present_held after_generated");
    }
    void fence_sync(gfx::nvn_sync& sync, std::uint32_t flags) override;
    gfx::WaitResult sync_wait(const gfx::SyncWaitRequest& request) override;
    bool queue_wait_sync(gfx::nvn_sync& sync) override;
    void sync_finalize(gfx::nvn_sync&) override { note("sync_finalize"); }
    void flush() override { note("flush"); }
    void finish() override { note("finish"); }
    void write_texels(const gfx::TexelTransfer& transfer) override;
    void read_texels(const gfx::TexelTransfer& transfer) override;
    void apply_finalizes() override;
    gfx::SampleGrid sample_locations() override { return {4, 2}; }
    void pool_created(gfx::BufferRange) override { note("pool_created"); }
    void program_set(gfx::nvn_program&) override { note("program_set"); }
    // Looks at `gpu_idle` alone, unlike `sync_wait`, which first fails a sync with no fence.
    bool sync_poll(const gfx::nvn_sync&) override { return gpu_idle; }

private:
    void note(std::string call);

    const gfx::RendererCapabilities capabilities_;
    // Null until `start`; not owned, so the device must outlive the calls that use it.
    gfx::Device* device_ = nullptr;
    // Guards `calls_` alone and is not recursive, so `note` must not be called with it held.
    std::mutex lock_;
    std::vector<std::string> calls_;
};

}  // namespace ks::test
