#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "core/trace.h"
#include "gfx/vulkan/upscale/dlss.h"
#include "gfx/vulkan/upscale/dlss_frame_generation.h"
#include "gfx/vulkan/upscale/frame_generation.h"
#include "gfx/vulkan/upscale/fsr4.h"
#include "gfx/vulkan/upscale/vendor_finders.h"
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in.h"
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in_names.h"

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;

using test::stand_in_amd;
using test::stand_in_ngx;

// The stand-in copied into a folder of its own under the names the host looks for, so that each
// test loads a fresh copy with a fresh script.
class Vendors : public testing::Test {
protected:
    void SetUp() override {
        // Two files, not one opened twice, so that each has its own `stand_in` variable and the
        // AMD and NGX records do not mix.
        ASSERT_TRUE(copy_file_over(KS_STAND_IN, folder / "stand_in_loader.so"));
        ASSERT_TRUE(copy_file_over(KS_STAND_IN, folder / "stand_in_runtime.so"));
        // These two are empty and could not be loaded as libraries. It is their presence beside
        // the others that the hosts look at.
        ASSERT_TRUE(write_file(folder / "stand_in_upscaler.so", {}));
        ASSERT_TRUE(write_file(folder / "stand_in_generator.so", {}));
        // Opening a path that is already open gives the same loaded library, so the script changed
        // through these handles is the one the host's calls will read.
        loader.emplace(*platform::Library::open((folder / "stand_in_loader.so").string()));
        runtime.emplace(*platform::Library::open((folder / "stand_in_runtime.so").string()));
        amd = loader->symbol<StandInScript>("stand_in");
        ngx = runtime->symbol<StandInScript>("stand_in");
        // Tests start as an AMD device, and the DLSS tests set the NVIDIA vendor before they make
        // their objects.
        device.vendor_id = amd_vendor;
        device.made_for_fsr4 = device.made_for_ngx = true;
        // Work being recorded belongs to the submission after the last one, hence serial + 1: with
        // serial = 4 it is marked 5.
        device.next_serial = [this] { return serial + 1; };
        device.finished = [this](std::uint64_t s) { return s <= done; };
        // Waiting counts as finishing everything submitted so far. The counter lets a test tell a
        // release that had to wait from one that did not.
        device.wait_idle = [this] {
            ++idle_waits;
            done = serial;
        };
        // printed() and TearDown() both end a capture, so one has to be running from here on.
        testing::internal::CaptureStdout();
    }

    // Returns what was printed since the last call and starts a new capture, so each check sees
    // just the lines of its own step. The project's own stdout buffer is flushed first, or late
    // lines would land in the next capture.
    std::string printed() {
        core::stdout_buffer_flush();
        std::string text = testing::internal::GetCapturedStdout();
        if (HasFailure())  // the failures went to the captured output too
            std::cerr << text;
        testing::internal::CaptureStdout();
        return text;
    }
    // The first call passes on failure messages that are still captured, and the second line ends
    // the capture that call began.
    void TearDown() override {
        printed();
        testing::internal::GetCapturedStdout();
    }

    // Replaces the offered versions. The ids count from 100, so the second name has id 101. The
    // script keeps the pointers, so the names must outlive the test, as string literals do, and
    // its arrays have room for 16.
    void offer(std::initializer_list<const char*> names) {
        amd->version_count = 0;
        for (const char* name : names) {
            amd->ids[amd->version_count] = 100 + amd->version_count;
            amd->names[amd->version_count++] = name;
        }
    }

    static UpscaleFrame frame(VkExtent2D render, VkExtent2D output, std::int64_t game_frame,
                              VkFormat colour = VK_FORMAT_R16G16B16A16_SFLOAT) {
        UpscaleFrame f;
        f.colour = {.format = colour, .size = render, .storage = true};
        f.depth = {.format = VK_FORMAT_D32_SFLOAT, .size = render};
        f.motion = {.format = VK_FORMAT_R16G16_SFLOAT, .size = render, .storage = true};
        f.output = {.format = colour, .size = output, .storage = true};
        f.render = render;
        f.output_size = output;
        f.game_frame = game_frame;
        // An FSR 4 mode by default; the DLSS test that looks at qualities sets its own.
        f.mode = 12;
        return f;
    }

    TempFolder folder = *TempFolder::create("ks-vendors-");
    std::optional<platform::Library> loader, runtime;
    // Both pointers lead into the libraries held above and are valid only while those stay open.
    StandInScript* amd = nullptr;
    StandInScript* ngx = nullptr;
    VendorDevice device;
    // The last submission made and the last one finished. Neither moves by itself, except that
    // wait_idle raises `done` to `serial`.
    std::uint64_t serial = 0, done = 0;
    int idle_waits = 0;
};

// The device start learns where each vendor's library lies, the launcher's folder first, so that
// the device is made with the extensions it needs; a library in neither folder is none.
TEST(VendorFinders, TheDeviceStartFindsEachLibraryInTheFirstFolderThatHasIt) {
    const TempFolder launcher = TempFolder::create("ksvk_").value();
    const TempFolder host = TempFolder::create("ksvk_").value();
    const std::vector<Path> folders = {launcher.path(), host.path()};
    // Nothing has been written yet, so both results must be empty, which is how a caller learns
    // that no extensions are needed for them.
    VendorLibraryFolders found = find_vendor_libraries(folders);
    EXPECT_FALSE(found.dlss);
    EXPECT_FALSE(found.fsr4);
    ASSERT_TRUE(write_file(host.path() / "nvngx_dlss.dll", {}));
    ASSERT_TRUE(write_file(host.path() / "amd_fidelityfx_loader_vk.dll", {}));
    // The loader now lies in both folders, and the launcher's wins because it comes first in the
    // list. The DLSS file is in the second folder alone and is still found.
    ASSERT_TRUE(write_file(launcher.path() / "amd_fidelityfx_loader_vk.dll", {}));
    found = find_vendor_libraries(folders);
    EXPECT_EQ(found.dlss, host.path().string());
    EXPECT_EQ(found.fsr4, launcher.path().string());
}

TEST_F(Vendors, AbsentLibrariesAnswerWithTheirMessages) {
    TempFolder empty = *TempFolder::create("ks-vendors-empty-");
    // Uses the default names, the real file names, with a folder that is certain to hold none of
    // them.
    AmdRuntime absent(AmdNames{}, {empty.path()});
    Fsr4Upscaler fsr4(absent, device);
    EXPECT_FALSE(fsr4.evaluate(frame({640, 360}, {1280, 720}, 0)));
    EXPECT_FALSE(fsr4.evaluate(frame({640, 360}, {1280, 720}, 1)));
    // Two frames were refused, but the whole output is one line, so the reason is said once per
    // object.
    EXPECT_EQ(printed(),
              "nvn_vk_fsr4: FSR 4 is off, FSR 3.1 takes its place: no "
              "amd_fidelityfx_loader_vk.dll beside kestrel-launcher.exe (copy AMD's Vulkan DLLs "
              "there from the FSR SDK 2.4.0 or a Vulkan game that has FSR 4, then start again)\n");
    device.vendor_id = nvidia_vendor;
    DlssUpscaler dlss(device, {}, NgxNames{}, {empty.path()});
    EXPECT_FALSE(dlss.evaluate(frame({640, 360}, {1280, 720}, 0)));
    EXPECT_EQ(printed(),
              "nvn_vk_dlss: DLSS is off, FSR 3.1 takes its place: no nvngx_dlss.dll beside "
              "kestrel-launcher.exe (copy it there from a game that has DLSS, then start again)\n");
    // A vendor that is neither AMD nor NVIDIA. The libraries are absent here as well, yet the
    // message is about the GPU: the vendor is checked first, so nobody is told to copy files that
    // could not help.
    device.vendor_id = 0x10005;
    DlssUpscaler other(device, {}, NgxNames{}, {empty.path()});
    Fsr4Upscaler other_fsr4(absent, device);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(other.evaluate(frame({640, 360}, {1280, 720}, i)));
        EXPECT_FALSE(other_fsr4.evaluate(frame({640, 360}, {1280, 720}, i)));
    }
    EXPECT_EQ(printed(),
              "nvn_vk_dlss: DLSS is off, FSR 3.1 takes its place: this is not an NVIDIA GPU\n"
              "nvn_vk_fsr4: FSR 4 is off, FSR 3.1 takes its place: this is not an AMD GPU\n");
}

TEST_F(Vendors, Fsr4ChoosesTheFirstVersionFour) {
    struct Case {
        std::initializer_list<const char*> offered;
        bool ready;
        std::uint64_t id;
    };
    // The order offered decides, not the highest number: 4.0.2 is the second name, so its id is
    // 101, and 4.1.0 after it is passed over. The 0 in the second row is not compared, as that row
    // never gets a context.
    const Case cases[] = {{{"3.1.5", "4.0.2", "4.1.0"}, true, 101}, {{"3.1.5"}, false, 0}};
    for (const Case& c : cases) {
        // The versions have to be in the script before start(), which asks the library for them.
        offer(c.offered);
        // Hides the fixture's member of the same name, which is the NGX copy.
        AmdRuntime runtime(stand_in_amd, {folder.path()});
        Fsr4Upscaler fsr4(runtime, device);
        EXPECT_EQ(fsr4.start(), c.ready);
        const std::string text = printed();
        if (c.ready) {
            EXPECT_EQ(fsr4.version(), "4.0.2");
            EXPECT_THAT(text, HasSubstr("versions offered: 3.1.5, 4.0.2, 4.1.0)"));
            ASSERT_TRUE(fsr4.evaluate(frame({640, 360}, {1280, 720}, 0)));
            EXPECT_EQ(amd->override_id, c.id);
            // The creation descriptors in the order they are linked. Without the last one the
            // library would be free to pick a version itself.
            const std::uint64_t chain[] = {amd::type::create_upscale, amd::type::upscale_version,
                                           amd::type::backend_vulkan, amd::type::override_version};
            ASSERT_EQ(amd->chain_length, 4);
            EXPECT_TRUE(std::equal(std::begin(chain), std::end(chain), amd->chain_types));
            // Bit 0 is the HDR flag: a half-float colour image gives 0x61, and an 8-bit one gives
            // 0x60 in the next test.
            EXPECT_EQ(amd->create_flags, 0x61u);  // HDR colour
            EXPECT_EQ(amd->dispatch_type, amd::type::dispatch_upscale);
            // AMD's own number for the half-float RGBA format that frame() uses, not Vulkan's,
            // which is 97.
            EXPECT_EQ(amd->colour_format, 4u);
            EXPECT_EQ(amd->motion_usage, 0u) << "the vectors are read only";
            EXPECT_EQ(amd->output_usage, amd::usage::unordered_access);
            // The vectors are scaled by the render width, 640, and not by the output's 1280.
            EXPECT_EQ(amd->motion_scale[0], 640);
        } else {
            EXPECT_THAT(text, HasSubstr("nvn_vk_fsr4: versions offered here: 3.1.5\n"));
            EXPECT_THAT(text, HasSubstr("FSR 3.1 takes its place: AMD's library offers no FSR 4"));
        }
    }
}

TEST_F(Vendors, Fsr4ContextsGrowAndRetireAfterFiveFrames) {
    offer({"4.0.2"});
    // Declared outside the inner block so that it outlives the upscaler, whose destructor still
    // has to reach the library.
    AmdRuntime runtime(stand_in_amd, {folder.path()});
    {
        Fsr4Upscaler fsr4(runtime, device);
        ASSERT_TRUE(fsr4.evaluate(frame({640, 360}, {1280, 720}, 0)));
        // Same sizes and format as the frame before, so the context is used again.
        ASSERT_TRUE(fsr4.evaluate(frame({640, 360}, {1280, 720}, 1)));
        EXPECT_EQ(fsr4.contexts_made(), 1);
        serial = 4;  // the frame's work is in flight
        // 800 x 400 does not fit the 640 x 360 context, so a larger one is made and the old one is
        // retired, not destroyed, as the GPU may still use it.
        ASSERT_TRUE(fsr4.evaluate(frame({800, 400}, {1280, 720}, 2)));
        EXPECT_EQ(fsr4.contexts_made(), 2);
        EXPECT_EQ(amd->max_render[0], 800u);
        // 700 would fit into 800, but 450 exceeds 400. The new limit is taken per axis, 800 x 450,
        // so sizes that take turns do not make a context each time.
        ASSERT_TRUE(fsr4.evaluate(frame({700, 450}, {1280, 720}, 3)));
        EXPECT_EQ(amd->max_render[0], 800u) << "the larger of the old and the new";
        EXPECT_EQ(amd->max_render[1], 450u);
        // The size fits, but the colour changes from HDR to SDR, which is a creation flag, so a
        // third context is retired.
        ASSERT_TRUE(fsr4.evaluate(frame({700, 450}, {1280, 720}, 4, VK_FORMAT_R8G8B8A8_UNORM)));
        EXPECT_EQ(amd->create_flags, 0x60u) << "SDR colour";
        EXPECT_EQ(fsr4.retired(), 3);
        // A retired context goes when five frames have passed and its work has finished. The first
        // was retired at frame 2, so frame 7 is the earliest.
        fsr4.frame_done(6);
        EXPECT_EQ(fsr4.retired(), 3) << "five frames have not passed";
        fsr4.frame_done(7);
        EXPECT_EQ(fsr4.retired(), 3) << "the GPU has not finished";
        // 5 is the serial handed out since `serial` became 4, so the GPU has now finished the work
        // of all three contexts.
        done = 5;
        fsr4.frame_done(7);
        EXPECT_EQ(fsr4.retired(), 2) << "the first, retired at frame 2";
        // The other two were retired at frames 3 and 4, so by frame 9 both have waited their five
        // frames.
        fsr4.frame_done(9);
        EXPECT_EQ(fsr4.retired(), 0);
        EXPECT_EQ(idle_waits, 0);
        // Nine retirements in a row: the ninth waits for the device and destroys the oldest.
        for (int i = 0; i < 9; ++i)
            ASSERT_TRUE(fsr4.evaluate(frame({1000 + std::uint32_t(i), 500}, {1280, 720}, 20 + i)));
        // Each width from 1000 to 1008 outgrows the one before, and frame_done is not called, so
        // nothing leaves by age. Eight may wait at once; the ninth forces a wait for the device.
        EXPECT_EQ(fsr4.retired(), 8);
        EXPECT_EQ(idle_waits, 1);
        // The eight that are retired and the one in use.
        EXPECT_EQ(amd->live_contexts, 9);
    }
    EXPECT_EQ(amd->live_contexts, 0) << "all destroyed with the upscaler";
}

TEST_F(Vendors, Fsr4FailuresFallBackInTheSameFrame) {
    offer({"4.0.2"});
    AmdRuntime runtime(stand_in_amd, {folder.path()});
    Fsr4Upscaler fsr4(runtime, device);
    // More messages than are printed, to show that the count goes on after the printing stops.
    amd->messages_on_create = 40;
    UpscaleFrame odd = frame({640, 360}, {1280, 720}, 0);
    // A stencil format that AMD's interface has no number for. The creation messages below show
    // that the context was made first, so the fault is met when the frame's images are described.
    odd.depth.format = VK_FORMAT_S8_UINT;
    EXPECT_FALSE(fsr4.evaluate(odd));
    const std::string text = printed();
    EXPECT_THAT(text, HasSubstr("nvn_vk_fsr4: an image has Vulkan format 127, which AMD's "
                                "interface has no name for\n"));
    EXPECT_THAT(text, HasSubstr("takes its place: an image format AMD's interface cannot take\n"));
    EXPECT_EQ(upscale_messages().seen(), 40);
    std::size_t lines = 0;
    // Counts the message lines by their common start. Going on from at + 1 keeps the search from
    // finding the same place again.
    for (std::size_t at = text.find("nvn_vk_fsr4: AMD's "); at != std::string::npos;
         at = text.find("nvn_vk_fsr4: AMD's ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 32u) << "only the first 32 messages";
    EXPECT_THAT(text, HasSubstr("nvn_vk_fsr4: AMD's warning: a message of the stand-in\n"));
    // -1 means off for good: the next frame is a good one and is still refused, without another
    // line.
    EXPECT_EQ(fsr4.state(), -1);
    EXPECT_FALSE(fsr4.evaluate(frame({640, 360}, {1280, 720}, 1)));
    EXPECT_EQ(printed(), "") << "said once";

    // The first upscaler will not try again, so the dispatch failure needs a new runtime and a new
    // upscaler.
    AmdRuntime again(stand_in_amd, {folder.path()});
    Fsr4Upscaler failing(again, device);
    amd->dispatch_result = 3;
    EXPECT_FALSE(failing.evaluate(frame({640, 360}, {1280, 720}, 0)));
    EXPECT_THAT(printed(), HasSubstr("an FSR 4 frame failed (AMD's result 3)\n"));
}

TEST_F(Vendors, AMissingEntryPointIsNamedWithTheOthers) {
    AmdNames names = stand_in_amd;
    // One name that the library does not export. The message lists all the entry points and not
    // just the missing one, so it shows which set was looked for.
    names.configure = "stand_in_absent";
    AmdRuntime runtime(names, {folder.path()});
    EXPECT_EQ(runtime.load(),
              "stand_in_loader.so has no stand_in_create / stand_in_destroy / stand_in_query / "
              "stand_in_dispatch / stand_in_absent");
    // load() can be called by each user of the runtime, and a failure must read the same every
    // time.
    EXPECT_EQ(runtime.load(), runtime.load()) << "answered from what was kept";
}

// Inputs for a 1920 x 1080 window picture in Vulkan format 44, again without image handles. The
// picture is optional, as its size and format are known only once the present path has told them.
GenerationInputs generation(std::int64_t game_frame, VkFormat picture = VK_FORMAT_B8G8R8A8_UNORM) {
    GenerationInputs f;
    f.picture = VkExtent2D{1920, 1080};
    f.picture_format = picture;
    f.render = {1280, 720};
    f.depth = {.format = VK_FORMAT_D32_SFLOAT, .size = f.render};
    f.motion = {.format = VK_FORMAT_R16G16_SFLOAT, .size = f.render};
    f.game_frame = game_frame;
    return f;
}

TEST_F(Vendors, FrameGenerationIsMadeForTheWindowPicture) {
    AmdRuntime runtime(stand_in_amd, {folder.path()});
    FrameGeneration fg(runtime, device);
    GenerationInputs untold = generation(0);
    untold.picture.reset();
    EXPECT_FALSE(fg.prepare(untold));
    // State 0, not -1: a missing window picture is no failure, so the next call may still succeed,
    // and it does.
    EXPECT_EQ(fg.state(), 0) << "waits for the present path";
    ASSERT_TRUE(fg.prepare(generation(1)));
    EXPECT_THAT(printed(), HasSubstr("nvn_vk_fg: AMD frame generation (version not told) ready: "
                                     "pictures of 1920x1080 (Vulkan format 44), scenes up to "
                                     "1280x720\n"));
    // AMD's number for the BGRA format whose Vulkan number is 44.
    EXPECT_EQ(amd->back_buffer_format, 14u);
    ASSERT_TRUE(fg.prepare(generation(2)));
    EXPECT_EQ(amd->creates, 1);
    EXPECT_EQ(fg.frame_id(), 2u);
    EXPECT_EQ(fg.prepared_frame(), 2);
    GenerationInputs wider = generation(3);
    // The context is tied to the size of the window picture, so a new width means a new context.
    // Unlike the upscaler's, the old one does not wait five frames.
    wider.picture = VkExtent2D{2560, 1080};
    ASSERT_TRUE(fg.prepare(wider));
    EXPECT_EQ(amd->creates, 2);
    EXPECT_EQ(amd->live_contexts, 1) << "the old context went at once";
    // A packed 16-bit format has no counterpart in AMD's interface. This turns frame generation
    // off for good, so the next call fails even with a format that worked before.
    EXPECT_EQ(fg.prepare(generation(4, VK_FORMAT_R5G6B5_UNORM_PACK16)), false);
    EXPECT_THAT(printed(), HasSubstr("nvn_vk_fg: FSR frame generation is off: the window "
                                     "picture's format has no name in AMD's interface (AMD's "
                                     "result 4)\n"));
    EXPECT_FALSE(fg.prepare(generation(5)));
    EXPECT_EQ(printed(), "");
}

TEST_F(Vendors, FrameGenerationMakesThePictureOfItsPreparedFrame) {
    AmdRuntime runtime(stand_in_amd, {folder.path()});
    FrameGeneration fg(runtime, device);
    ASSERT_TRUE(fg.prepare(generation(7)));
    const VendorImage window{.format = VK_FORMAT_B8G8R8A8_UNORM, .size = {1920, 1080}};
    const VendorImage picture{
        .format = VK_FORMAT_B8G8R8A8_UNORM, .size = {1920, 1080}, .storage = true};
    // The picture in between relies on the depth and vectors given to prepare(). Those are of
    // frame 7, so a request for frame 6 is turned down.
    EXPECT_FALSE(fg.generate({.window = window, .picture = picture, .upscaler_frame = 6}))
        << "prepared with another frame's vectors";
    VendorImage smaller = window;
    smaller.size = {1280, 720};
    EXPECT_FALSE(fg.generate({.window = smaller, .picture = picture, .upscaler_frame = 7}))
        << "made for another window picture";
    // Neither refusal reached the library, and neither switched anything off: the matching call
    // below succeeds on the same object.
    EXPECT_EQ(amd->generations, 0);
    ASSERT_TRUE(
        fg.generate({.window = window, .picture = picture, .reset = true, .upscaler_frame = 7}));
    EXPECT_EQ(amd->dispatch_type, amd::type::dispatch_frame_generation);
    // The library pairs the two calls by this id, so generate has to repeat the one that prepare
    // sent.
    EXPECT_EQ(amd->generate_frame_id, amd->prepare_frame_id) << "the frame it prepared";
    EXPECT_TRUE(amd->generate_reset);
    EXPECT_EQ(amd->generate_colour_format, 14u);
    EXPECT_EQ(amd->generated_usage, amd::usage::unordered_access);
    EXPECT_EQ(fg.state(), 1);
    EXPECT_THAT(printed(), testing::Not(HasSubstr("is off")));

    // A failed call of the library, unlike a mismatched frame, is final, and prepare() is refused
    // from then on without a word.
    amd->dispatch_result = 5;
    EXPECT_FALSE(fg.generate({.window = window, .picture = picture, .upscaler_frame = 7}));
    EXPECT_THAT(printed(), HasSubstr("nvn_vk_fg: FSR frame generation is off: AMD's frame "
                                     "generation pass failed (AMD's result 5)\n"));
    EXPECT_FALSE(fg.prepare(generation(8)));
    EXPECT_EQ(printed(), "");
}

TEST_F(Vendors, FrameGenerationWithoutItsModuleOrSetupIsOff) {
    // Has to happen before the runtime loads, because its answer is kept after that.
    ASSERT_TRUE(remove_file(folder / "stand_in_generator.so"));
    AmdRuntime runtime(stand_in_amd, {folder.path()});
    FrameGeneration fg(runtime, device);
    EXPECT_FALSE(fg.prepare(generation(0)));
    EXPECT_EQ(printed(),
              "nvn_vk_fg: FSR frame generation is off: stand_in_generator.so is not "
              "beside stand_in_loader.so\n");
    ASSERT_TRUE(write_file(folder / "stand_in_generator.so", {}));
    // A second runtime, since the first keeps its answer and would not notice that the file is
    // back.
    AmdRuntime second(stand_in_amd, {folder.path()});
    FrameGeneration refused(second, device);
    // Preparing also configures the context, and it is this step that fails here, not the
    // creation.
    amd->configure_result = 9;
    EXPECT_FALSE(refused.prepare(generation(0)));
    EXPECT_THAT(printed(), HasSubstr("took no setup without its swapchain (AMD's result 9)\n"));
}

TEST_F(Vendors, DlssStartsNgxAndMakesFeaturesPerQuality) {
    device.vendor_id = nvidia_vendor;
    {
        // Bit 0 of jitter_sign turns the sign of the x jitter and leaves y alone: 0.25 arrives as
        // -0.25 while -0.5 stays. The two folder lists are for the DLSS library and for the
        // driver's runtime.
        DlssUpscaler dlss(device, {.jitter_sign = 1}, stand_in_ngx(), {folder.path()},
                          {folder.path()});
        UpscaleFrame quality = frame({1280, 720}, {1920, 1080}, 0);
        quality.mode = 7;  // dlss_quality
        quality.jitter_px[0] = 0.25f;
        quality.jitter_px[1] = -0.5f;
        ASSERT_TRUE(dlss.evaluate(quality));
        std::string text = printed();
        EXPECT_THAT(text, HasSubstr("nvn_vk_dlss: NGX started with Init_ProjectID_Ext: result "
                                    "0x00000001\n"));
        EXPECT_THAT(text, HasSubstr("nvn_vk_dlss: NGX ready, DLSS available"));
        EXPECT_THAT(text, HasSubstr("feature 1 made: up to 1280x720 to 1920x1080, quality value "
                                    "2, output format 97"));
        // NGX has its own quality numbers: mode 7 is sent as 2 and mode 9, further down, as 0.
        EXPECT_EQ(ngx->quality, 2);
        EXPECT_EQ(ngx->feature_reset, 1) << "a new feature drops the history";
        EXPECT_EQ(ngx->jitter[0], -0.25f) << "KS_DLSS_JSIGN bit 0";
        EXPECT_EQ(ngx->jitter[1], -0.5f);
        // The object that answers whether DLSS is available is needed only during the start and
        // has to be given back there.
        EXPECT_EQ(ngx->capability_objects_live, 0);
        quality.game_frame = 1;
        // Same quality and sizes, so the feature and its history go on.
        ASSERT_TRUE(dlss.evaluate(quality));
        EXPECT_EQ(ngx->feature_reset, 0);
        EXPECT_EQ(ngx->features_created, 1);
        UpscaleFrame performance = quality;
        performance.mode = 9;  // dlss_performance
        performance.game_frame = 2;
        // The quality is fixed when a feature is made, so another mode needs a second feature, and
        // the first is retired because the GPU may still use it.
        ASSERT_TRUE(dlss.evaluate(performance));
        EXPECT_EQ(ngx->features_created, 2);
        EXPECT_EQ(ngx->quality, 0);
        EXPECT_EQ(ngx->feature_reset, 1);
        EXPECT_EQ(dlss.retired(), 1);
        // `serial` is still 0 here, so the work was marked 1. The feature was retired at frame 2,
        // and with five frames passed it may go at frame 7.
        done = 1;  // the GPU finished the frame that used it
        dlss.frame_done(7);
        EXPECT_EQ(dlss.retired(), 0);
        UpscaleFrame larger = performance;
        // Wider but lower than the 1280 x 720 feature, so the new one is made for 1400 x 720.
        larger.render = {1400, 700};
        ASSERT_TRUE(dlss.evaluate(larger));
        EXPECT_EQ(ngx->feature_width, 1400u);
        EXPECT_EQ(ngx->feature_height, 720u) << "the larger per axis";
    }
    // The upscaler's end has to release the live feature and the parameters and then stop NGX,
    // exactly once.
    EXPECT_EQ(ngx->live_features, 0);
    EXPECT_EQ(ngx->parameters_live, 0);
    EXPECT_EQ(ngx->shutdowns, 1);
}

TEST_F(Vendors, DlssRefusalsTellWhy) {
    device.vendor_id = nvidia_vendor;
    struct Case {
        const char* what;
        std::function<void(NgxNames&, StandInScript&)> arrange;
        const char* text;
    };
    // The first row is no refusal: without the extended start function the plain one is used. The
    // others fail at successive points, from finding the runtime to evaluating a frame.
    const Case cases[] = {
        {"no extension ext", [](NgxNames& names, StandInScript&) { names.init_ext = "absent"; },
         "NGX started with Init_ProjectID: result 0x00000001"},
        {"old runtime", [](NgxNames& names, StandInScript&) { names.evaluate = "absent"; },
         "takes its place: the driver's NGX runtime is too old (no absent)\n"},
        {"no runtime",
         [](NgxNames& names, StandInScript&) { names.runtimes = {"stand_in_elsewhere.so"}; },
         "takes its place: the NVIDIA driver's NGX runtime (stand_in_elsewhere.so) was not "
         "found\n"},
        {"old driver",
         [](NgxNames&, StandInScript& s) {
             // An unavailable DLSS has two messages. With needs_driver set the driver is blamed,
             // and without it, as in the next row, the GPU.
             s.available = 0;
             s.needs_driver = 1;
             s.feature_init_result = 0xbad00001;
         },
         "the NVIDIA driver is too old for this stand_in_upscaler.so (NGX result 0xbad00001)\n"},
        {"no RTX", [](NgxNames&, StandInScript& s) { s.available = 0; },
         "NGX says DLSS is not available on this GPU (an RTX card is needed)\n"},
        {"not started", [](NgxNames&, StandInScript& s) { s.init_result = 0xbad00002; },
         "takes its place: NGX did not start (NGX result 0xbad00002)\n"},
        {"no feature", [](NgxNames&, StandInScript& s) { s.create_feature_result = 0xbad00003; },
         "the DLSS feature was not created (NGX result 0xbad00003)\n"},
        {"a failed frame", [](NgxNames&, StandInScript& s) { s.evaluate_result = 0xbad00004; },
         "takes its place: a DLSS frame failed (NGX result 0xbad00004)\n"},
    };
    for (const Case& c : cases) {
        *ngx = StandInScript{
            .init_result = 1, .capabilities_result = 1, .allocate_result = 1, .available = 1};
        NgxNames names = stand_in_ngx();
        // Comes after the script has been reset to a working one, so a row does not inherit the
        // failure of the row before.
        c.arrange(names, *ngx);
        DlssUpscaler dlss(device, {}, names, {folder.path()}, {folder.path()});
        // The results are not checked, as the first row succeeds. The second frame is there to
        // show that a failure is not reported again.
        dlss.evaluate(frame({1280, 720}, {1920, 1080}, 0));
        dlss.evaluate(frame({1280, 720}, {1920, 1080}, 1));
        const std::string text = printed();
        EXPECT_THAT(text, HasSubstr(c.text)) << c.what;
        // The bound leaves room for the start-up lines but catches a message that is repeated.
        EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 6) << c.what;
    }
    // Checked before NGX is touched: the output is the refusal alone, with no line about a start.
    device.made_for_ngx = false;
    DlssUpscaler dlss(device, {}, stand_in_ngx(), {folder.path()}, {folder.path()});
    EXPECT_FALSE(dlss.start());
    EXPECT_EQ(printed(),
              "nvn_vk_dlss: DLSS is off, FSR 3.1 takes its place: the device lacks an "
              "extension NGX needs\n");
}

DlssGenerationInputs dlss_generation(VkExtent2D window = {1920, 1080}) {
    DlssGenerationInputs f;
    f.window = {
        .image = VkImage(std::uintptr_t(1)), .format = VK_FORMAT_B8G8R8A8_UNORM, .size = window};
    f.hudless = f.picture = f.window;
    f.depth = {.image = VkImage(std::uintptr_t(2)),
               .format = VK_FORMAT_D32_SFLOAT,
               .size = {1280, 720},
               .aspect = VK_IMAGE_ASPECT_DEPTH_BIT};
    f.motion = {.image = VkImage(std::uintptr_t(3)),
                .format = VK_FORMAT_R16G16_SFLOAT,
                .size = {1280, 720}};
    f.render = {1280, 720};
    // Near lies beyond far, which no camera has, so the planes are replaced with 0.1 and 5000 as
    // checked below.
    f.near = 5;
    f.far = 2;  // not in order: NGX is given the defaults
    return f;
}

TEST_F(Vendors, DlssFrameGenerationMakesItsFeatureForTheWindowPicture) {
    device.vendor_id = nvidia_vendor;
    ngx->fg_available = 1;
    {
        DlssUpscaler upscaler(device, {}, stand_in_ngx(), {folder.path()}, {folder.path()});
        // Works through the NGX session of the upscaler and starts it if need be: no frame is
        // upscaled here, yet the first generate() prints that NGX is ready. Being declared second
        // it is destroyed first, so its feature is released before NGX stops.
        DlssFrameGeneration fg(upscaler, device);
        ASSERT_TRUE(fg.generate(dlss_generation()));
        const std::string text = printed();
        EXPECT_THAT(text, HasSubstr("nvn_vk_dlss: NGX ready"));
        EXPECT_THAT(text, HasSubstr("nvn_vk_fg: NGX says of frame generation: available = 1 (-1: "
                                    "it did not say)\n"));
        EXPECT_THAT(text, HasSubstr("nvn_vk_fg: DLSS frame generation feature made for 1920x1080 "
                                    "(Vulkan format 44)\n"));
        EXPECT_EQ(ngx->last_feature_kind, ngx::frame_generation);
        // NGX takes Vulkan's format number as it is, where AMD's interface has its own.
        EXPECT_EQ(ngx->back_buffer_format_ngx, 44u);
        EXPECT_EQ(ngx->dlssg_reset, 1) << "a new feature starts without history";
        EXPECT_TRUE(ngx->hudless_given);
        EXPECT_EQ(ngx->camera_near, 0.1f);
        EXPECT_EQ(ngx->camera_far, 5000.0f);
        DlssGenerationInputs withheld = dlss_generation();
        // The image is still filled in, but without permission it must not be passed on. This
        // changes an input and not the feature, so no new one is made and the history is kept.
        withheld.hud_allowed = false;
        ASSERT_TRUE(fg.generate(withheld));
        EXPECT_EQ(ngx->dlssg_reset, 0);
        EXPECT_FALSE(ngx->hudless_given);
        EXPECT_EQ(fg.features_made(), 1);
        // Another window width needs a new feature. The old one is released at once, after waiting
        // for the device, and the new one starts with a reset.
        ASSERT_TRUE(fg.generate(dlss_generation({2560, 1080})));
        EXPECT_EQ(fg.features_made(), 2);
        EXPECT_EQ(ngx->features_released, 1);
        EXPECT_EQ(idle_waits, 1) << "released after the device went idle";
        EXPECT_EQ(ngx->dlssg_reset, 1);
        EXPECT_EQ(ngx->dlssg_evaluations, 3);
        // A failed evaluation turns frame generation off for good; the second call returns false
        // and prints nothing.
        ngx->evaluate_result = 0xbad00005;
        EXPECT_FALSE(fg.generate(dlss_generation({2560, 1080})));
        EXPECT_THAT(printed(), HasSubstr("nvn_vk_fg: DLSS frame generation is off: a frame "
                                         "generation call failed (NGX result 0xbad00005)\n"));
        EXPECT_FALSE(fg.generate(dlss_generation({2560, 1080})));
        EXPECT_EQ(printed(), "");
    }
    EXPECT_EQ(ngx->live_features, 0);
    EXPECT_EQ(ngx->parameters_live, 0);
}

TEST_F(Vendors, DlssFrameGenerationRefusalsAreSaidOnce) {
    struct Case {
        const char* what;
        std::uint32_t vendor;
        std::function<void(NgxNames&, StandInScript&)> arrange;
        const char* text;
    };
    // The first row has an AMD device, so the upscaler cannot start NGX and frame generation
    // points to that upscaler's own lines for the reason.
    const Case cases[] = {
        {"no NGX", amd_vendor, [](NgxNames&, StandInScript&) {},
         "nvn_vk_fg: DLSS frame generation is off: NGX is not running here (it needs an NVIDIA "
         "RTX GPU and stand_in_upscaler.so beside kestrel-launcher.exe: see the nvn_vk_dlss "
         "lines)\n"},
        {"no generator", nvidia_vendor,
         [](NgxNames& names, StandInScript&) { names.generator = "stand_in_absent.so"; },
         "nvn_vk_fg: DLSS frame generation is off: no stand_in_absent.so beside "
         "stand_in_upscaler.so (copy it from a game that has DLSS frame generation)\n"},
        {"no feature", nvidia_vendor,
         [](NgxNames&, StandInScript& s) { s.create_feature_result = 0xbad00006; },
         "nvn_vk_fg: DLSS frame generation is off: the frame generation feature was not created "
         "(RTX 40 or newer, and a driver that has it) (NGX result 0xbad00006)\n"},
    };
    // The reset script leaves fg_available at 0, and the last row still gets as far as creating
    // the feature: what NGX says of availability is reported but does not decide.
    for (const Case& c : cases) {
        *ngx = StandInScript{
            .init_result = 1, .capabilities_result = 1, .allocate_result = 1, .available = 1};
        NgxNames names = stand_in_ngx();
        c.arrange(names, *ngx);
        device.vendor_id = c.vendor;
        DlssUpscaler upscaler(device, {}, names, {folder.path()}, {folder.path()});
        DlssFrameGeneration fg(upscaler, device);
        // Called twice so that the count below can show that the reason is given once.
        EXPECT_FALSE(fg.generate(dlss_generation())) << c.what;
        EXPECT_FALSE(fg.generate(dlss_generation())) << c.what;
        EXPECT_EQ(fg.state(), -1) << c.what;
        const std::string text = printed();
        EXPECT_THAT(text, HasSubstr(c.text)) << c.what;
        // Counted by the start of the refusal line, because the output also holds the upscaler's
        // lines, which differ from row to row.
        std::size_t lines = 0;
        for (std::size_t at = text.find("nvn_vk_fg: DLSS frame generation is off");
             at != std::string::npos;
             at = text.find("nvn_vk_fg: DLSS frame generation is off", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << c.what;
    }
}

}  // namespace
}  // namespace ks::gfx::vk
