// What the OpenGL renderer says when it cannot do something, and its diagnostics.
#include "tests/runtime/gfx/gl/gl_scene.h"

#include "display/overlay/overlay.h"

namespace ks::test {
namespace {

using namespace testing;

constexpr Area corner = {{0, 0, 8, 4}};

// The diagnostics write into the working folder.
class GlRenderer : public Test {
protected:
    GlRenderer() { std::filesystem::current_path(folder.path()); }
    // Leaves the folder before the members are destroyed, since `folder` goes away after this
    // body. `before_` was read before the constructor's body changed the path.
    ~GlRenderer() override { std::filesystem::current_path(before_); }

    std::vector<std::string> files() const { return must(list_folder(folder.path())); }

    const Scratch folder;

private:
    const Path before_ = std::filesystem::current_path();
};

// The texture is as large as the corner, 8x4, so each texel lands on one pixel and pictures can be
// compared with `gradient` exactly.
void draw_textured_corner(Scene& scene) {
    scene.use({passing_vertices, textured_fragments});
    scene.bind_texture(scene.painted(8, 4, gradient));
    scene.bind_vertices(scene.store(Scene::corners(corner)), 4);
    scene->command("DrawElements", triangle_strip, 1, 4, scene.store<std::uint16_t>({0, 1, 2, 3}));
}

TEST_F(GlRenderer, WhatCannotBeDoneIsSaidAndTheRestGoesOn) {
    const auto play = [](Scene& scene) {
        const gfx::CommandHandle unknown = 0x500000007;
        scene->command("CallCommands", 1, &unknown);
        scene->command("DispatchCompute", 1, 1, 1);
        scene->command("SetDepthBounds", true, 0.0f, 1.0f);
        // This program is rejected, so the draw after it is skipped: it is the one skipped draw in
        // the expected report.
        scene->command("BindProgram", scene->program({{.text = "!!NVvp5.0\nEND"}}), 1);
        scene.draw(corner);

        scene.use({passing_vertices, textured_fragments});
        scene.bind_texture(scene->texture({.format = 81, .width = 4, .height = 4}));
        // The view is refused, yet the picture below must be green: the draw falls back on the
        // texture itself.
        scene.bind_texture(scene.painted(1, 1, [](int, int) { return green; }),
                           scene.object_with("TextureView", {{"Format", {rgba32f}}}));
        // A length of 2^40 bytes goes far beyond the memory behind it. The binding must not keep
        // the next draw from painting the corner.
        scene->command("BindVertexBuffer", 2, scene->memory(1).data(), 1ull << 40);
        scene.draw(corner);
        scene.expect_picture([](int x, int y) { return corner.holds(x, y) ? green : clear; });
        // No texture has this number. The draw still runs, with the dummy texture in its place, as
        // the last expected line counts.
        scene->command("BindTexture", fragment, 0, 999);
        scene.draw(corner);
        present(scene, 300);
    };
    expect_lines(run_scene({{"KS_GLSTATS", "1"}, {"KS_SHADER_WORKERS", "0"}}, play),
                 {"command handle 500000007 is unknown or expired", "no compute program bound",
                  "lacks glDepthBoundsEXT: the NVN feature",
                  "draw skipped: .*vertex #1 state 3, fragment #0 state 0",
                  "format 0x51 is not mapped", "view .target 1 format 0x2e .* refused",
                  "frame 1: 2 draws .1 skipped.*2 programs ok, 1 rejected, 0 GL errors",
                  "nvn_glstats: .* created: textures 0.010",
                  "dummy texture: 1 of 2 draws .*0 units unbound, 1 units with a dead"});
}

TEST_F(GlRenderer, ScreenshotsAreTakenOfTheFramesAsked) {
    const auto play = [](Scene& scene) {
        draw_textured_corner(scene);
        present(scene, 8);
        scene->device().markers.nvn_set_fight_frame(42);
        scene->device().markers.nvn_shot_step_request(0);
        present(scene);
    };
    // Nine frames are presented. The first switch asks for frame 1; the next two ask for every
    // third frame from 4 on, so 3 is left out and 6 and 9 are saved. The step picture comes from
    // the request made before the ninth.
    run_scene({{"KS_SHOT", "1"},
               {"KS_SHOT_EVERY", "3"},
               {"KS_SHOT_FROM", "4"},
               {"KS_RTDUMP", "2"},
               {"KS_SHOT_STEPS", "1"}},
              play);
    EXPECT_THAT(files(), ElementsAre("fight_00042.bmp", "frame_1.bmp", "frame_6.bmp", "frame_9.bmp",
                                     StartsWith("rt_000_gl"), "step_000.bmp"));
    // Runs after the list of files was checked, because it adds `raw` to the same folder. The
    // names are relative to the working folder that the fixture set.
    const std::string decoded = output_of(
        {"ffmpeg",
         {"-v", "error", "-i", "frame_1.bmp", "-f", "rawvideo", "-pix_fmt", "rgba", "raw"}});
    EXPECT_EQ(must(read_file("raw")),
              texels_of(Scene::side, Scene::side,
                        [](int x, int y) { return corner.holds(x, y) ? gradient(x, y) : black; }))
        << decoded;
}

// The settings panel's vertical sync reaches the swaps while the game runs.
TEST_F(GlRenderer, TheVerticalSyncChangesWhileTheGameRuns) {
    // Static, so that the callback can reach it without a capture. The exchange hands each flag
    // over once and leaves zero behind.
    static std::atomic<unsigned> flags = 0;
    display::overlay_set_panel({.take_flags = [] { return flags.exchange(0); }});
    const options::gfx_options start = options::gfx_options_get();
    const auto play = [&](Scene& scene) {
        present(scene);
        for (const options::Vsync vsync : {options::Vsync::on, options::Vsync::off}) {
            options::gfx_options changed = start;
            changed.vsync = vsync;
            options::gfx_options_publish(changed);
            // Raised after the options are published, so that whoever takes the flag finds the new
            // values. The change is then picked up by the posted job and the present that follows.
            flags = display::overlay_present_mode;
            scene->device().nvn_post_settings_job();
            present(scene);
        }
    };
    const std::string printed = run_scene({}, play);
    // Options and panel are shared by the whole process, so both are put back for the tests that
    // come after.
    options::gfx_options_publish(start);
    display::overlay_set_panel({});
    EXPECT_THAT(printed, ContainsRegex("swap interval 1 from now on.*\n(.*\n)*.*swap interval 0 "
                                       "from now on"));
}

// KS_PCMENU_SHOT: the window as the player sees it with the settled panel, top row first, once
// for each content of the panel.
TEST_F(GlRenderer, PicturesOfTheSettledPanelAreSaved) {
    display::overlay_set_panel({
        .is_open = [] { return true; },
        .draw =
            [](display::Canvas& canvas) {
                // Blue over the top quarter: 16 of the 64 rows, so the pixel at (5, 2) lies in the
                // panel and the one at (40, 40) below it.
                canvas.fill({0, 0, canvas.width(), canvas.height() / 4}, {0, 0, 255, 255});
            },
        .settled = [] { return true; },
    });
    run_scene({{"KS_PCMENU_SHOT", folder.path().string()}}, [](Scene& scene) {
        draw_textured_corner(scene);
        // Three frames show the same panel, but only one picture may be saved.
        present(scene, 3);
    });
    display::overlay_set_panel({});
    ASSERT_THAT(files(), ElementsAre("pcmenu_000.bmp"));
    output_of(
        {"ffmpeg",
         {"-v", "error", "-i", "pcmenu_000.bmp", "-f", "rawvideo", "-pix_fmt", "rgb24", "raw"}});
    const Bytes shown = must(read_file("raw"));
    constexpr int side = 64;
    ASSERT_EQ(shown.size(), std::size_t(side * side * 3));
    const auto at = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * side + std::size_t(x)) * 3;
        return std::array<int, 3>{shown[i], shown[i + 1], shown[i + 2]};
    };
    EXPECT_EQ(at(5, 2), (std::array<int, 3>{0, 0, 255})) << "the panel at the top";
    EXPECT_EQ(at(40, 40), (std::array<int, 3>{0, 0, 0})) << "the frame's black below";
}

TEST_F(GlRenderer, TheDrawsOfAFrameAreLoggedAndTraced) {
    const auto play = [](Scene& scene) {
        scene->device().markers.nvn_set_fight_frame(6);
        present(scene);
        // Writes 2.5 over the first float of the storage buffer and leaves the second, so the log
        // must show 0 7 before the dispatch and 2.5 7 after it.
        scene.use({".stage compute; MOV R0, sb1; MOV R1, 2.5; STG [R0], R1; EXIT"});
        scene->command("BindStorageBuffer", compute, 1, scene.store<float>({0, 7}), 8);
        scene->command("DispatchCompute", 1, 1, 1);
        draw_textured_corner(scene);
        scene.draw(Scene::everywhere);
        present(scene);
    };
    // The present moves the fight frame from 6 to 7, the number in the log and the file names.
    // Draw 0 covers the corner, 8 * 4 = 32 samples, with indices 0 to 3. Draw 1 is the one that
    // KS_SKIPDRAW names, hence its ok=0.
    expect_lines(run_scene({{"KS_DRAWLOG", "1"},
                            {"KS_DRAWTAG", "1"},
                            {"KS_DRAWTAG_DUMP", "0"},
                            {"KS_SKIPDRAW", "1"},
                            {"KS_FIRSTDRAW_WARM", "1"},
                            {"KS_DRAWSHOT_BOX", "0,0,60,34"}},
                           play),
                 {"storage 1 .written. before .* first: 0 7\n", "storage 1 after .* first: 2.5 7\n",
                  "draw: fbo [0-9]+ .32x32. viewport 0,0 32x32 scissor 0,0 32x32 vs #2 fs #2",
                  "texture 0: id 0x1 target 1 format 0x25 8x4x1", "  -> 32 samples passed",
                  "DT gl 7 0 ok=1 prim=5 itype=1 count=4 .* idx_min=0 idx_max=3", "DT gl 7 1 ok=0",
                  "DT end: fight frame 7, 2 draw commands",
                  "BOX: draw 0 .DT 0.* 0.00 0.00 0.00 255.00  .first draw", "discarded point: 1 ",
                  "compute program #1: 1 dispatches .1 run., 1 groups"});
    EXPECT_EQ(must(read_file("tex_0001_8x4.rgba")), texels_of(8, 4, gradient));
    EXPECT_THAT(files(), IsSupersetOf({"frame_drawlog.bmp", "dt_gl_00007_0000_ib0_0.bin"}));
}

TEST_F(GlRenderer, TargetsBeyondTheFramebufferCacheAreStillDrawnTo) {
    const auto play = [](Scene& scene) {
        // Each target is a new texture and needs a framebuffer of its own, which overfills the
        // cache. Going back to the scene's target must then still give a complete framebuffer, and
        // the clear must reach it.
        for (int i = 0; i < 260; ++i)
            scene.render_to(scene->texture({.format = rgba8, .width = 1, .height = 1}));
        scene.render_to(scene.target());
        scene->command("ClearColor", 0, as_floats(red).data(), all_channels);
        scene.expect_picture([](int, int) { return red; });
    };
    expect_lines(run_scene({}, play), {"framebuffers 262 .0 incomplete"});
}

}  // namespace
}  // namespace ks::test
