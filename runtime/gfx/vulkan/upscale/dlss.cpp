/*
 * Runs NVIDIA's DLSS through the NGX runtime, with functions looked up at run time. evaluate() is
 * the path of each frame: it starts NGX on first use through start() and load_runtime(), makes or
 * remakes the feature when the frame no longer fits it, fills the shared parameter block and
 * records the evaluation into the frame's command buffer. state_ steers it all: 0 is untried, 1 is
 * ready and -1 is off for the rest of the object's life. Any failure leads to -1 and a false
 * return, which leaves the frame to another upscaler.
 */
#include "gfx/vulkan/upscale/dlss.h"

#include <algorithm>
#include <chrono>

#include "base/env.h"
#include "base/process.h"
#include "core/trace.h"
#include "gfx/vulkan/upscale/modes.h"

namespace ks::gfx::vk {
namespace {

// Names this program to the NGX runtime.
constexpr const char* project_id = "6b1d0f52-3c7e-4a49-9e2d-8f4a71c05b3e";

bool same(VkExtent2D a, VkExtent2D b) { return a.width == b.width && a.height == b.height; }

}  // namespace

// The jitter value is a pair of bits, 1 to flip x and 2 to flip y, so 3 flips both. The motion
// value flips both axes when it is not 0. Unset variables flip nothing.
DlssSettings DlssSettings::from_environment() {
    return {.jitter_sign = int(env::integer("KS_DLSS_JSIGN").value_or(0)),
            .motion_sign = env::integer("KS_DLSS_MVSIGN").value_or(0) != 0};
}

// dlss_ takes its name from names_, since `names` has been moved from, so names_ must be declared
// before dlss_. The release callback reads calls_ only when it runs, which lets it be set up
// before load_runtime() fills that table; it captures `this`, so the object must stay at its
// address.
DlssUpscaler::DlssUpscaler(VendorDevice device, DlssSettings settings, NgxNames names,
                           std::vector<Path> dlss_folders, std::vector<Path> runtime_folders,
                           std::function<std::optional<Path>()> driver_folder)
    : device_(std::move(device)),
      settings_(settings),
      names_(std::move(names)),
      dlss_(names_.dlss, std::move(dlss_folders)),
      runtime_folders_(std::move(runtime_folders)),
      driver_folder_(std::move(driver_folder)),
      retired_(device_, [this](ngx::Handle* handle) { calls_.release(handle); }) {}

DlssUpscaler::~DlssUpscaler() {
    // Features go first, then the parameter block, then NGX itself, because each needs the runtime
    // still running. The live feature may be in use by submitted work, so the device is brought to
    // idle before its release.
    retired_.destroy_all();
    if (feature_.handle) {
        device_.wait_idle();
        calls_.release(feature_.handle);
    }
    if (parameters_)
        calls_.destroy(parameters_);
    // Set only once start() has fully succeeded; its failure paths shut NGX down themselves, so
    // this does not do it twice. It stays set when a later frame turns DLSS off, and the shutdown
    // still happens here.
    if (started_)
        calls_.shutdown(device_.device);
}

// For reasons found before NGX is called, where there is no result code to print. The state test
// limits the message to the first failure.
void DlssUpscaler::plain_off(const std::string& reason) {
    if (state_ != -1)
        core::buffered_printf("nvn_vk_dlss: DLSS is off, FSR 3.1 takes its place: %s\n",
                              reason.c_str());
    state_ = -1;
}

// Prints the NGX code only when it is not 0. The feature and the parameter block are left alone
// here and wait for the destructor, as earlier frames may still use the feature.
void DlssUpscaler::off(const std::string& reason, ngx::Result result) {
    if (state_ != -1) {
        if (result)
            core::buffered_printf(
                "nvn_vk_dlss: DLSS is off, FSR 3.1 takes its place: %s (NGX result 0x%08x)\n",
                reason.c_str(), result);
        else
            core::buffered_printf("nvn_vk_dlss: DLSS is off, FSR 3.1 takes its place: %s\n",
                                  reason.c_str());
    }
    state_ = -1;
}

std::optional<std::string> DlssUpscaler::load_runtime() {
    // Keeps a library that opened and tells whether there is one now, so that any_of stops at the
    // first success and no later candidate replaces it.
    const auto take = [&](Result<platform::Library> library) {
        if (library)
            runtime_.emplace(*std::move(library));
        return runtime_.has_value();
    };
    // Folders given by the caller replace the system and driver search entirely. The name is the
    // outer loop, so the first runtime name is tried in each folder before the second name is
    // tried at all.
    if (!runtime_folders_.empty()) {
        for (const char* name : names_.runtimes)
            if (std::ranges::any_of(runtime_folders_, [&](const Path& folder) {
                    return take(platform::Library::open_in_its_folder(folder / name));
                }))
                break;
    } else {
        // The driver's runtime by name from the system's folder alone, else from the folder that
        // the display driver names, with the libraries it needs beside it.
        (void)std::ranges::any_of(names_.runtimes, [&](const char* name) {
            return take(platform::Library::open_from_system(name));
        });
        // The driver's folder is asked for only after the system lookup has failed.
        if (!runtime_ && driver_folder_) {
            if (const std::optional<Path> folder = driver_folder_())
                (void)std::ranges::any_of(names_.runtimes, [&](const char* name) {
                    return take(platform::Library::open_in_its_folder(*folder / name));
                });
        }
    }
    if (!runtime_)
        return fmt::format("the NVIDIA driver's NGX runtime ({}) was not found",
                           names_.runtimes.empty() ? "" : names_.runtimes.front());
    // Looked up apart from the table below because it is optional: start() uses init when it is
    // null. A name missing from the table, by contrast, fails the whole load.
    calls_.init_ext = runtime_->symbol<std::remove_pointer_t<ngx::InitExt>>(names_.init_ext);
    const EntryPoint entries[] = {
        {names_.init, reinterpret_cast<void**>(&calls_.init)},
        {names_.shutdown, reinterpret_cast<void**>(&calls_.shutdown)},
        {names_.capabilities, reinterpret_cast<void**>(&calls_.capabilities)},
        {names_.allocate, reinterpret_cast<void**>(&calls_.allocate)},
        {names_.destroy, reinterpret_cast<void**>(&calls_.destroy)},
        {names_.create, reinterpret_cast<void**>(&calls_.create)},
        {names_.release, reinterpret_cast<void**>(&calls_.release)},
        {names_.evaluate, reinterpret_cast<void**>(&calls_.evaluate)},
        {names_.set_pointer, reinterpret_cast<void**>(&calls_.set_pointer)},
        {names_.set_int, reinterpret_cast<void**>(&calls_.set_int)},
        {names_.set_uint, reinterpret_cast<void**>(&calls_.set_uint)},
        {names_.set_float, reinterpret_cast<void**>(&calls_.set_float)},
        {names_.get_int, reinterpret_cast<void**>(&calls_.get_int)},
    };
    if (Result<> taken = take_entry_points(*runtime_, entries); !taken)
        return fmt::format("the driver's NGX runtime is too old (no {})", taken.error());
    return std::nullopt;
}

bool DlssUpscaler::start() {
    // evaluate() calls this for each frame, so the outcome of the first try is the answer from
    // then on, and a failed search is not repeated.
    if (state_ != 0)
        return state_ == 1;
    // The checks that need no NVIDIA code come first: no runtime is loaded on another vendor's
    // GPU, without the DLSS file or on a device made without the extensions.
    if (device_.vendor_id != nvidia_vendor) {
        plain_off("this is not an NVIDIA GPU");
        return false;
    }
    if (!dlss_.find()) {
        plain_off(
            fmt::format("no {} beside kestrel-launcher.exe (copy it there from a game that "
                        "has DLSS, then start again)",
                        names_.dlss));
        return false;
    }
    if (!device_.made_for_ngx) {
        plain_off("the device lacks an extension NGX needs");
        return false;
    }
    if (const std::optional<std::string> reason = load_runtime()) {
        plain_off(*reason);
        return false;
    }
    // Tells NGX where the DLSS file lies. find() has succeeded above, so the folder is known; the
    // text is a member, so its characters outlive this call.
    dlss_folder_ = dlss_.folder()->wstring();
    const wchar_t* paths[] = {dlss_folder_.c_str()};
    const ngx::FeatureInfo info{paths, 1};
    const std::wstring data_path = own_program_path().parent_path().wstring();
    ngx::Result result;
    // The extended form also hands over the Vulkan loader functions that device_ holds; the plain
    // one has no place for them.
    if (calls_.init_ext)
        result = calls_.init_ext(project_id, 0, "1.0", data_path.c_str(), device_.instance,
                                 device_.gpu, device_.device, device_.get_instance_proc,
                                 device_.get_device_proc, &info, ngx::sdk_version);
    else
        result = calls_.init(project_id, 0, "1.0", data_path.c_str(), device_.instance, device_.gpu,
                             device_.device, &info, ngx::sdk_version);
    // Printed before the test, so that a failed start also shows which entry point was used.
    core::buffered_printf("nvn_vk_dlss: NGX started with %s: result 0x%08x\n",
                          calls_.init_ext ? "Init_ProjectID_Ext" : "Init_ProjectID", result);
    if (result != ngx::success) {
        off("NGX did not start", result);
        return false;
    }
    ngx::Parameters* capabilities = nullptr;
    result = calls_.capabilities(&capabilities);
    if (result != ngx::success || !capabilities) {
        // NGX is running from here on but started_ is still false, so the destructor would not
        // stop it: each failure below has to shut it down before returning.
        calls_.shutdown(device_.device);
        off("NGX gave no capabilities", result);
        return false;
    }
    // The results of the reads are not looked at. Starting from 0 means that a value NGX does not
    // set counts as not available.
    int available = 0, needs_driver = 0, init_result = 0;
    calls_.get_int(capabilities, "SuperSampling.Available", &available);
    calls_.get_int(capabilities, "SuperSampling.NeedsUpdatedDriver", &needs_driver);
    calls_.get_int(capabilities, "SuperSampling.FeatureInitResult", &init_result);
    // The three values are copied out by now, so the block can go before either outcome.
    calls_.destroy(capabilities);
    if (!available) {
        calls_.shutdown(device_.device);
        off(needs_driver ? "the NVIDIA driver is too old for this " + std::string(names_.dlss)
                         : "NGX says DLSS is not available on this GPU (an RTX card is needed)",
            ngx::Result(init_result));
        return false;
    }
    // One block serves the object's whole life: make_feature() and evaluate() both write their
    // values into it.
    result = calls_.allocate(&parameters_);
    if (result != ngx::success || !parameters_) {
        calls_.shutdown(device_.device);
        off("NGX gave no parameters", result);
        return false;
    }
    // Set last, when nothing can fail any more; from here the destructor owns the shutdown.
    state_ = 1;
    started_ = true;
    core::buffered_printf("nvn_vk_dlss: NGX ready, DLSS available (the player's %s in %s)\n",
                          names_.dlss, dlss_.folder()->string().c_str());
    return true;
}

bool DlssUpscaler::make_feature(const UpscaleFrame& frame) {
    const auto start = std::chrono::steady_clock::now();
    VkExtent2D max_render = frame.render;
    // While the output size stays the same the limit only grows, per side: a feature for 1280 x
    // 720 and a frame of 1200 x 800 give 1280 x 800. A game that varies its render size thus soon
    // stops causing new features. A new output size starts again from the frame's own size.
    if (feature_.handle && same(feature_.output, frame.output_size))
        max_render = {std::max(max_render.width, feature_.max_render.width),
                      std::max(max_render.height, feature_.max_render.height)};
    if (feature_.handle) {
        // Earlier frames may still be running with the old feature, so it is handed to retired_
        // with the frame number instead of being released at once. Clearing the handle keeps the
        // destructor from releasing it a second time if the creation below fails.
        retired_.retire(feature_.handle, frame.game_frame);
        feature_.handle = nullptr;
    }
    const int quality = dlss_quality_value(frame.mode);
    calls_.set_uint(parameters_, "CreationNodeMask", 1);
    calls_.set_uint(parameters_, "VisibilityNodeMask", 1);
    // The render size here is the upper limit; evaluate() gives the size actually used in each
    // frame.
    calls_.set_uint(parameters_, "Width", max_render.width);
    calls_.set_uint(parameters_, "Height", max_render.height);
    calls_.set_uint(parameters_, "OutWidth", frame.output_size.width);
    calls_.set_uint(parameters_, "OutHeight", frame.output_size.height);
    calls_.set_int(parameters_, "PerfQualityValue", quality);
    calls_.set_int(parameters_, "DLSS.Feature.Create.Flags", ngx::create_flags);
    calls_.set_int(parameters_, "DLSS.Enable.Output.Subrects", 0);
    ngx::Handle* handle = nullptr;
    const ngx::Result result =
        calls_.create(device_.device, frame.cmd, ngx::super_sampling, parameters_, &handle);
    if (result != ngx::success || !handle) {
        off("the DLSS feature was not created", result);
        return false;
    }
    // These are the values evaluate() compares with the next frame to decide whether the feature
    // still fits.
    feature_ = {handle, max_render, frame.output_size, frame.mode, frame.output.format};
    ++features_made_;
    // Features 1 to 8 are logged, then 64, 128 and so on, which keeps a game that changes size
    // often from flooding the log.
    if (features_made_ <= 8 || features_made_ % 64 == 0)
        core::buffered_printf(
            "nvn_vk_dlss: feature %lld made: up to %dx%d to %dx%d, quality value %d, output "
            "format %d, %.1f ms\n",
            static_cast<long long>(features_made_), int(max_render.width), int(max_render.height),
            int(frame.output_size.width), int(frame.output_size.height), quality,
            int(frame.output.format),
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    return true;
}

// Describes the first mip and first layer only. The view, format and size must belong to the same
// image, as they are passed on unchecked.
ngx::ImageResource ngx_image(const VendorImage& image, bool read_write) {
    return {.view = image.view,
            .image = image.image,
            .range = {image.aspect, 0, 1, 0, 1},
            .format = image.format,
            .width = image.size.width,
            .height = image.size.height,
            .kind = 0,
            .read_write = read_write};
}

// The parameter block receives the address of `record`, not its contents. The caller therefore
// supplies the storage and must keep it alive until the evaluation has been recorded; a local in
// here would be gone too early.
void DlssUpscaler::set_image(const char* name, const VendorImage& image, bool read_write,
                             ngx::ImageResource& record) {
    record = ngx_image(image, read_write);
    calls_.set_pointer(parameters_, name, &record);
}

bool DlssUpscaler::evaluate(const UpscaleFrame& frame) {
    if (!start())
        return false;
    bool reset = frame.reset;
    // A smaller render size keeps the feature: with a limit of 1280 x 720, a frame of 1120 x 630
    // fits and one of 1440 x 810 does not. Output size, mode and output format must match exactly,
    // since they were fixed when the feature was made.
    if (!feature_.handle || frame.render.width > feature_.max_render.width ||
        frame.render.height > feature_.max_render.height ||
        !same(frame.output_size, feature_.output) || frame.mode != feature_.mode ||
        frame.output.format != feature_.format) {
        if (!make_feature(frame))
            return false;
        // A new feature has no history, whatever the frame asked for.
        reset = true;
    }
    // Kept until the evaluation is recorded: NGX reads them then.
    ngx::ImageResource colour, depth, motion, output;
    set_image("Color", frame.colour, false, colour);
    set_image("Depth", frame.depth, false, depth);
    set_image("MotionVectors", frame.motion, false, motion);
    set_image("Output", frame.output, true, output);
    // Bit 1 flips x and bit 2 flips y: a setting of 2 turns an offset of (0.25, 0.25) into (0.25,
    // -0.25).
    const float jx = settings_.jitter_sign & 1 ? -frame.jitter_px[0] : frame.jitter_px[0];
    const float jy = settings_.jitter_sign & 2 ? -frame.jitter_px[1] : frame.jitter_px[1];
    const float sign = settings_.motion_sign ? -1.0f : 1.0f;
    calls_.set_float(parameters_, "Jitter.Offset.X", jx);
    calls_.set_float(parameters_, "Jitter.Offset.Y", jy);
    // Scales motion from fractions of the picture to render pixels: at width 1280 a vector of 0.01
    // counts as 12.8 pixels.
    calls_.set_float(parameters_, "MV.Scale.X", sign * float(frame.render.width));
    calls_.set_float(parameters_, "MV.Scale.Y", sign * float(frame.render.height));
    // The part of the input images that holds this frame, which may be smaller than the size the
    // feature was made for.
    calls_.set_uint(parameters_, "DLSS.Render.Subrect.Dimensions.Width", frame.render.width);
    calls_.set_uint(parameters_, "DLSS.Render.Subrect.Dimensions.Height", frame.render.height);
    // Neutral values: no sharpening is asked of DLSS, and exposure factors of 1 leave the colour's
    // brightness unscaled.
    calls_.set_float(parameters_, "Sharpness", 0);
    calls_.set_float(parameters_, "DLSS.Pre.Exposure", 1);
    calls_.set_float(parameters_, "DLSS.Exposure.Scale", 1);
    calls_.set_int(parameters_, "Reset", reset ? 1 : 0);
    const ngx::Result result = calls_.evaluate(frame.cmd, feature_.handle, parameters_, nullptr);
    // One failed frame turns DLSS off for good: the next call stops at start().
    if (result != ngx::success) {
        off("a DLSS frame failed", result);
        return false;
    }
    // Counts successful frames only, so the line appears with the first one that was recorded,
    // showing the jitter after the sign settings.
    if (frames_++ == 0)
        core::buffered_printf(
            "nvn_vk_dlss: first DLSS frame, %dx%d to %dx%d, jitter %.3f, %.3f px\n",
            int(frame.render.width), int(frame.render.height), int(frame.output_size.width),
            int(frame.output_size.height), double(jx), double(jy));
    return true;
}

}  // namespace ks::gfx::vk
