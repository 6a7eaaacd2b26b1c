/*
 * Makes the picture between two frames with NGX, through the entry points that the DLSS upscaler
 * holds. The generate method drives everything: its first call runs start, which needs NGX and the
 * generator's library and allocates one parameter block; a missing or unfitting feature goes
 * through make_feature; then the block is filled and evaluated into the caller's command buffer.
 * The same block serves creation and evaluation, so start must have succeeded before either. A
 * failure to start, create or evaluate goes to turn_off, whose -1 in state_ makes later calls
 * return false at once.
 */
#include "gfx/vulkan/upscale/dlss_frame_generation.h"

#include <filesystem>

#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

// What NGX's capability block answers when it does not say.
constexpr int not_told = -1;

}  // namespace

DlssFrameGeneration::DlssFrameGeneration(DlssUpscaler& ngx, VendorDevice device)
    : ngx_(ngx), device_(std::move(device)) {}

// Waits for the device only when there is a feature, since submitted work may still use it, and
// releases it before the parameter block it was made with. Both calls go through the upscaler's
// table, so that object must still exist here.
DlssFrameGeneration::~DlssFrameGeneration() {
    const NgxCalls& calls = ngx_.calls();
    if (feature_) {
        device_.wait_idle();
        calls.release(feature_);
    }
    if (parameters_)
        calls.destroy(parameters_);
}

// Prints on the first call alone, as state_ is -1 from then on. A result of 0 stands for no NGX
// code and is left out of the line. Nothing is freed here: the feature and the parameters stay
// until the destructor.
void DlssFrameGeneration::turn_off(const std::string& reason, ngx::Result result) {
    if (state_ != -1) {
        if (result)
            core::buffered_printf(
                "nvn_vk_fg: DLSS frame generation is off: %s (NGX result 0x%08x)\n", reason.c_str(),
                result);
        else
            core::buffered_printf("nvn_vk_fg: DLSS frame generation is off: %s\n", reason.c_str());
    }
    state_ = -1;
}

bool DlssFrameGeneration::start() {
    // A state of 0 makes this call start NGX itself; a negative one fails without another attempt.
    if (ngx_.state() < 0 || (ngx_.state() == 0 && !ngx_.start())) {
        turn_off(
            fmt::format("NGX is not running here (it needs an NVIDIA RTX GPU and {} beside "
                        "kestrel-launcher.exe: see the nvn_vk_dlss lines)",
                        ngx_.names().dlss));
        return false;
    }
    const char* generator = ngx_.names().generator;
    std::error_code error;
    // The folder is tested before it is dereferenced. With the error code given, a file system
    // error does not throw but counts as a missing file.
    if (!ngx_.folder() || !std::filesystem::exists(*ngx_.folder() / generator, error)) {
        turn_off(
            fmt::format("no {} beside {} (copy it from a game that has DLSS frame "
                        "generation)",
                        generator, ngx_.names().dlss));
        return false;
    }
    const NgxCalls& calls = ngx_.calls();
    int available = not_told;
    ngx::Parameters* capabilities = nullptr;
    // The answer is for the log alone: neither 0 nor -1 stops the start, and the creation of the
    // feature decides. This block is separate from parameters_ and is given back at once.
    if (calls.capabilities(&capabilities) == ngx::success && capabilities) {
        if (calls.get_int(capabilities, "FrameGeneration.Available", &available) != ngx::success)
            available = not_told;
        calls.destroy(capabilities);
    }
    core::buffered_printf(
        "nvn_vk_fg: NGX says of frame generation: available = %d (-1: it did not say)\n",
        available);
    const ngx::Result result = calls.allocate(&parameters_);
    // Success with a null block is a failure too. It is then reported with 0, so that the success
    // code is not printed as if it were an error.
    if (result != ngx::success || !parameters_) {
        parameters_ = nullptr;
        turn_off("NGX gave no parameters", result == ngx::success ? 0 : result);
        return false;
    }
    state_ = 1;
    return true;
}

bool DlssFrameGeneration::make_feature(const DlssGenerationInputs& inputs) {
    const NgxCalls& calls = ngx_.calls();
    // There is an old feature here when the window's size or format has changed. Command buffers
    // submitted earlier may still use it, so the device must be idle before the release.
    if (feature_) {
        device_.wait_idle();
        calls.release(feature_);
        feature_ = nullptr;
    }
    calls.set_uint(parameters_, "CreationNodeMask", 1);
    calls.set_uint(parameters_, "VisibilityNodeMask", 1);
    calls.set_uint(parameters_, "Width", inputs.window.size.width);
    calls.set_uint(parameters_, "Height", inputs.window.size.height);
    calls.set_uint(parameters_, "DLSSG.BackbufferFormat", std::uint32_t(inputs.window.format));
    const ngx::Result result =
        calls.create(device_.device, inputs.cmd, ngx::frame_generation, parameters_, &feature_);
    if (result != ngx::success || !feature_) {
        feature_ = nullptr;
        turn_off(
            "the frame generation feature was not created (RTX 40 or newer, and a driver "
            "that has it)",
            result == ngx::success ? 0 : result);
        return false;
    }
    made_for_ = inputs.window.size;
    made_format_ = inputs.window.format;
    ++features_made_;
    core::buffered_printf(
        "nvn_vk_fg: DLSS frame generation feature made for %dx%d (Vulkan format %d)\n",
        int(made_for_.width), int(made_for_.height), int(made_format_));
    return true;
}

bool DlssFrameGeneration::generate(const DlssGenerationInputs& inputs) {
    if (state_ == -1 || (state_ == 0 && !start()))
        return false;
    // No depth or motion vectors means no picture this time, but state_ is left alone, so a later
    // frame can still succeed.
    if (!inputs.depth.image || !inputs.motion.image)
        return false;
    bool reset = inputs.reset;
    // Only the window picture decides: going from 1920x1080 to 2560x1440 makes a new feature,
    // while a new render size does not, as that is handed over with each evaluation.
    if (!feature_ || inputs.window.size.width != made_for_.width ||
        inputs.window.size.height != made_for_.height || inputs.window.format != made_format_) {
        if (!make_feature(inputs))
            return false;
        // A new feature has no earlier frames to build on, so it starts with a reset even when the
        // caller asked for none.
        reset = true;
    }
    const NgxCalls& calls = ngx_.calls();
    ngx::Parameters* p = parameters_;
    // Kept until the evaluation is recorded: NGX reads them then.
    ngx::ImageResource window = ngx_image(inputs.window, false);
    ngx::ImageResource depth = ngx_image(inputs.depth, false);
    ngx::ImageResource motion = ngx_image(inputs.motion, false);
    ngx::ImageResource picture = ngx_image(inputs.picture, true);
    ngx::ImageResource hudless = ngx_image(inputs.hudless, false);
    // NGX takes the matrix by columns.
    std::array<float, 16> view_to_clip{};
    // Moves the element of row r, column c from 4 * r + c to 4 * c + r: row 0, column 3 goes from
    // index 3 to index 12.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            view_to_clip[4 * c + r] = inputs.view_to_clip[4 * r + c];
    // Both planes are replaced together when either is unusable: near 0.5 with far 0.2 becomes 0.1
    // and 5000. A NaN fails the comparisons and takes the same way.
    const bool planes_sound = 0 < inputs.near && inputs.near < inputs.far;
    calls.set_pointer(p, "DLSSG.Backbuffer", &window);
    calls.set_pointer(p, "DLSSG.Depth", &depth);
    calls.set_pointer(p, "DLSSG.MVecs", &motion);
    calls.set_pointer(p, "DLSSG.OutputInterpolated", &picture);
    // Null is written rather than the call left out: the block outlives this method, and would
    // otherwise keep the address of an earlier call's local record.
    calls.set_pointer(p, "DLSSG.HUDLess", inputs.hud_allowed ? &hudless : nullptr);
    calls.set_pointer(p, "DLSSG.OutputReal", nullptr);
    calls.set_uint(p, "DLSSG.HUDLessSubrectWidth", inputs.hudless.size.width);
    calls.set_uint(p, "DLSSG.HUDLessSubrectHeight", inputs.hudless.size.height);
    calls.set_pointer(p, "DLSSG.CameraViewToClip", view_to_clip.data());
    calls.set_uint(p, "DLSSG.EnableInterp", 1);
    calls.set_uint(p, "DLSSG.IsRecording", 1);
    calls.set_uint(p, "DLSSG.MultiFrameCount", 1);
    calls.set_uint(p, "DLSSG.MultiFrameIndex", 1);
    calls.set_uint(p, "DLSSG.DepthSubrectWidth", inputs.render.width);
    calls.set_uint(p, "DLSSG.DepthSubrectHeight", inputs.render.height);
    calls.set_uint(p, "DLSSG.MVecsSubrectWidth", inputs.render.width);
    calls.set_uint(p, "DLSSG.MVecsSubrectHeight", inputs.render.height);
    calls.set_uint(p, "DLSSG.MvecJittered", 0);
    calls.set_uint(p, "DLSSG.MvecDilated", 0);
    calls.set_uint(p, "DLSSG.ColorBuffersHDR", 0);
    calls.set_uint(p, "DLSSG.DepthInverted", 0);
    calls.set_uint(p, "DLSSG.OrthoProjection", 0);
    calls.set_uint(p, "DLSSG.Reset", reset ? 1 : 0);
    // The scale turns motion vectors given as a share of the picture into pixels: 0.1 across a
    // render width of 1280 counts as 128.
    calls.set_float(p, "DLSSG.MvecScaleX", float(inputs.render.width));
    calls.set_float(p, "DLSSG.MvecScaleY", float(inputs.render.height));
    calls.set_float(p, "DLSSG.JitterOffsetX", inputs.jitter_px[0]);
    calls.set_float(p, "DLSSG.JitterOffsetY", inputs.jitter_px[1]);
    calls.set_float(p, "DLSSG.CameraFOV", inputs.vertical_fov);
    calls.set_float(p, "DLSSG.CameraNear", planes_sound ? inputs.near : 0.1f);
    calls.set_float(p, "DLSSG.CameraFar", planes_sound ? inputs.far : 5000.0f);
    const ngx::Result result = calls.evaluate(inputs.cmd, feature_, p, nullptr);
    if (result != ngx::success) {
        turn_off("a frame generation call failed", result);
        return false;
    }
    return true;
}

}  // namespace ks::gfx::vk
