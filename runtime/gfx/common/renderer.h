// What the front end asks of a renderer. In return a renderer gets the Device (device.h), which
// holds the command lists, pools and records that these calls refer to.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "gfx/model/commands.h"

namespace ks::gfx {

class Device;

struct RendererCapabilities {
    bool sync_poll = false;          // sync_poll answers, so game threads may skip the job queue
    bool paced_present = false;      // a present may come early, and is held for the pacer's tick
    bool reports_errors = false;     // get_error is worth a job
    bool shuts_down = false;         // shutdown has work to do when the host exits
    bool times_program_set = false;  // slow calls of nvnProgramSetShaders are reported
    bool held_presents = false;      // present_held shows pictures that a present left waiting
};

// The pictures a present may leave waiting: one for the pacer's tick, and the game's frame that
// follows a generated picture.
enum class HeldPicture { at_tick = 0, after_generated = 1 };

struct PresentRequest {
    nvn_texture* texture = nullptr;  // null when the window has none at `index`: show black
    std::int32_t index = 0;
    PixelRectangle crop;           // the whole texture unless width and height are positive
    std::int32_t fight_frame = 0;  // to be saved as a screenshot; 0 is none
    // The window's list of textures, the first eight of it; the rest are null.
    std::array<nvn_texture*, 8> window_textures{};
};

struct SyncWaitRequest {
    nvn_sync& sync;
    std::uint64_t timeout_ns;
    bool throttled_poll = false;  // the game asked for no timeout, but keeps asking
};

// Between the game's memory and a texture that was live when the game asked.
struct TexelTransfer {
    ViewedTexture target;
    CopyRegion region;
    TexelBuffer memory;
    bool invalidate = false;  // read_texels only: into the texture's own storage, all of the view
};

struct SampleGrid {
    std::int32_t width = 1;
    std::int32_t height = 1;
};

class Renderer {
public:
    // Runs on the render thread, after every attachment has been emptied.
    virtual ~Renderer() = default;

    // Constant, and asked for on any thread, also before start.

    virtual std::string_view name() const = 0;   // "gl"; log lines begin with "nvn_" and this
    virtual std::string_view title() const = 0;  // "OpenGL"
    virtual RendererCapabilities capabilities() const { return {}; }

    // On the render thread, one call at a time.

    // The error is the last line that the host prints. `device` outlives the renderer.
    virtual Result<> start(Device& device) = 0;
    virtual void shutdown() {}
    // After the shutdown: threads of its own that did not stop still use what it holds, so it is
    // left to the process's end rather than destroyed.
    virtual bool left_running() const { return false; }

    // Replays one submission; a short one arrives as a copy while the game goes on.
    virtual void submit_commands(std::span<const CommandHandle> handles) = 0;

    // Ends with Device::nvn_frame_end.
    virtual void present_texture(const PresentRequest& request) = 0;
    // Shows a picture that a present left waiting, if it still waits.
    virtual void present_held(HeldPicture) {}

    // The screenshot for a present that was made early, before its fight frame was known.
    virtual void capture(const PresentRequest&) {}

    // What the settings panel changed takes effect (the overlay's flags), and while the panel
    // holds the game the last picture is shown again with the panel over it.
    virtual void apply_settings() {}

    virtual void fence_sync(nvn_sync& sync, std::uint32_t flags) = 0;
    virtual WaitResult sync_wait(const SyncWaitRequest& request) = 0;
    virtual bool queue_wait_sync(nvn_sync& sync) = 0;  // whether there was a fence to wait for
    virtual void sync_finalize(nvn_sync&) {}

    virtual void flush() = 0;
    virtual void finish() = 0;

    virtual void write_texels(const TexelTransfer& transfer) = 0;
    virtual void read_texels(const TexelTransfer& transfer) = 0;

    // Walks Records::nvn_deferred_finalize_each.
    virtual void apply_finalizes() = 0;
    virtual void before_job() { apply_finalizes(); }

    virtual std::uint32_t get_error() { return 0; }  // the reset status
    virtual SampleGrid sample_locations() { return {}; }

    // Lines of its own for the report after every `frames` frames.
    virtual std::string period_report(std::int64_t /*frames*/) { return {}; }

    // The options' resolution scale changed while the game runs: the frame after the next present
    // is drawn at it (an override of the environment still wins).
    virtual void set_resolution_scale(float /*scale*/) {}

    // On the game's threads, perhaps several at once.

    virtual void pool_created(BufferRange /*memory that begins with shader code*/) {}
    // The stages the game is setting on a program, before the render thread sees them: the
    // renderer may point them at memory of its own.
    virtual void stages_given(const nvn_program&, ProgramStageArray&) {}
    virtual void program_set(nvn_program&) {}  // may hold the game while shaders are prepared
    virtual void window_created(const nvn_texture& /*first*/) {}
    // The player closed the game window: nothing may hold the game's threads any more. Any thread.
    virtual void window_closed() {}

    // Whether the fence that was stored last has passed. Never waits.
    virtual bool sync_poll(const nvn_sync&) { return true; }

    // On any thread, while the render thread goes on.

    // Its own lines of the exit report, which follow the line of totals.
    virtual std::string report() const { return {}; }

    // How long presents have been held for shader preparation, a running hold included.
    virtual std::chrono::milliseconds hold_time() const { return {}; }
};

}  // namespace ks::gfx
