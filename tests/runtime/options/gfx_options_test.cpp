/*
 * Checks the reading of graphics options from text, the complaints about lines that cannot be
 * used, and the default text. Parsing returns the options together with the complaints, so a bad
 * line costs only itself. Loading from a path that does not exist writes the defaults there, and a
 * second load must read them back unchanged.
 */
#include "options/gfx_options.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::options {
namespace {

TEST(GfxOptions, ReadsWhatTheLauncherWrites) {
    // Several values are translated: a frame rate of 0 becomes 60, sharpness 40 becomes 0.4, and
    // vsync = display selects the pacer while vsync itself stays not_set. Spaces around the equals
    // sign, capitals in a value and a section heading are all accepted.
    const auto [options, complaints] = parse_gfx_options(
        "Window = Borderless\nwidth=1920\nframe_rate = 0\nvsync = display\naspect = wide\n"
        "language = zh-Hans\nupscaler = fsr4_ultra_performance\nsharpness = 40\nhdr_peak = auto\n"
        "frame_generation = on\nframe_generator = dlss\n[any]\nrenderer = opengl\n");
    EXPECT_THAT(complaints, testing::IsEmpty());
    EXPECT_EQ(options.window, WindowMode::borderless);
    EXPECT_EQ(options.width, 1920);
    EXPECT_EQ(options.frame_rate, 60);
    EXPECT_EQ(options.vsync, Vsync::not_set);
    EXPECT_EQ(options.pacer, PacerMode::display);
    EXPECT_EQ(options.aspect, Aspect::wide);
    EXPECT_EQ(options.language, "zh-Hans");
    EXPECT_EQ(options.upscaler, 15);
    EXPECT_FLOAT_EQ(options.sharpness, 0.4f);
    EXPECT_EQ(options.frame_generation, FrameGeneration::dlss);
    EXPECT_EQ(options.renderer, RendererChoice::opengl);
}

TEST(GfxOptions, AWideAspectIsTheShapeOfAWindowWiderThanSixteenByNine) {
    struct Case {
        Aspect aspect;
        int width, height;
        std::optional<double> wide;
    };
    // 2560 / 1080 is about 2.37 and counts as wide. 1920 x 1080 is exactly 16:9, 1280 x 1024 is
    // narrower, and 9000 x 1000, at 9.0, gives none either. Aspects other than wide give none
    // whatever the window.
    const Case cases[] = {
        {Aspect::wide, 2560, 1080, 2560.0 / 1080},   {Aspect::wide, 3440, 1440, 3440.0 / 1440},
        {Aspect::wide, 1920, 1080, std::nullopt},    {Aspect::wide, 1280, 1024, std::nullopt},
        {Aspect::wide, 9000, 1000, std::nullopt},    {Aspect::keep, 2560, 1080, std::nullopt},
        {Aspect::stretch, 2560, 1080, std::nullopt},
    };
    for (const Case& c : cases) {
        gfx_options options;
        options.aspect = c.aspect;
        options.width = c.width;
        options.height = c.height;
        EXPECT_EQ(wide_aspect(options), c.wide) << c.width << " x " << c.height;
    }
}

TEST(GfxOptions, ABadLineIsNamedAndChangesNothing) {
    // The last line shows that a number must use up the whole value: 9x is not read as 9.
    const auto [options, complaints] =
        parse_gfx_options("width = -4\ncolour = red\nhdr = maybe\nheight = 9x");
    EXPECT_TRUE(options == gfx_options{});
    ASSERT_EQ(complaints.size(), 4u);
    EXPECT_EQ(complaints[0], "line 1: unknown value in \"width = -4\" (ignored)");
    EXPECT_EQ(complaints[1], "line 2: unknown key in \"colour = red\" (ignored)");
}

TEST(GfxOptions, TheDefaultTextSetsEveryKeyOnce) {
    const std::string_view text = default_gfx_options_text();
    for (const std::string_view key : gfx_options_keys()) {
        // The leading newline ties the match to the start of a line, so a key that ends another
        // key's name is not counted. It also means the text cannot open with a key.
        const std::string line = fmt::format("\n{} = ", key);
        const std::size_t found = text.find(line);
        EXPECT_NE(found, std::string_view::npos) << key;
        EXPECT_EQ(text.find(line, found + 1), std::string_view::npos) << key;
    }
}

TEST(GfxOptions, AMissingFileIsWrittenWithTheDefaults) {
    const test::Scratch folder;
    const Path file = folder / "config/graphics.ini";
    // The result of this first load is not looked at; it is called for the file it leaves behind,
    // in a config folder the test does not create.
    load_gfx_options(file);
    ASSERT_TRUE(is_file(file));
    const auto [options, complaints] = load_gfx_options(file);
    EXPECT_THAT(complaints, testing::IsEmpty());
    EXPECT_TRUE(options == gfx_options{});
}

}  // namespace
}  // namespace ks::options
