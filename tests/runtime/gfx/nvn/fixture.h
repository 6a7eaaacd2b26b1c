// The front end over a recording renderer.
#pragma once

#include <gmock/gmock.h>

#include <future>

#include "tests/runtime/gfx/support/nvn_driver.h"
#include "tests/runtime/gfx/support/recording_renderer.h"
#include "tests/support/support.h"

namespace ks::test {

using namespace gfx;
using namespace testing;

inline constexpr TextureDescription small_texture{
    .format = 37, .width = 64, .height = 32, .depth = 1};

struct Nvn : NvnDriver {
    explicit Nvn(RendererCapabilities capabilities = {},
                 std::unique_ptr<Host> host = std::make_unique<Host>(),
                 const std::function<nvn::SdkFacts()>& sdk = {})
        : NvnDriver(std::make_unique<RecordingRenderer>(capabilities), std::move(host), sdk) {}

    RecordingRenderer& renderer() { return static_cast<RecordingRenderer&>(device().renderer()); }

    // The renderer's calls, once everything that was posted has run.
    std::vector<std::string> calls() {
        device().render_thread.nvn_job_barrier();
        return renderer().take_calls();
    }

    CommandList recorded() {
        return device().command_lists.nvn_cmdlist_lookup(end_recording()).value();
    }

    // What the call records, which must be a command of that type.
    template <class Command, class... Args>
    Command record(const std::string& name, Args... arguments) {
        command(name, arguments...);
        const CommandList list = recorded();
        if (list.begin() == list.end())
            throw std::runtime_error(name + " recorded nothing");
        return (*list.begin()).as<Command>().value();
    }

    void present(NvnObject window, int index) {
        call("nvnQueuePresentTexture", queue(), window, index);
    }
};

template <class Object>
auto& record_at(NvnObject object) {
    return *core::guest_pointer<Object>(object)->record();
}

// Keeps the render thread in a job until it is destroyed, or until another job is queued behind
// the `more` that are expected.
class HeldRenderThread {
public:
    explicit HeldRenderThread(Device& device, std::uint64_t more = 1'000'000) {
        RenderThread& thread = device.render_thread;
        thread.nvn_job_post(JobKind::other, [&thread, limit = thread.jobs_enqueued() + 1 + more,
                                             released = release_.get_future()] {
            while (thread.jobs_enqueued() <= limit &&
                   released.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
            }
        });
    }

private:
    std::promise<void> release_;
};

}  // namespace ks::test
