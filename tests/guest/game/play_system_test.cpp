// Plays the sample game as `make play` does, from its dump to its exit. The oracle is the game's
// own rules, compiled for this machine and given the same input.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include "base/files.h"
#include "base/process.h"
#include "base/text.h"
#include "sample/game/color.h"
#include "sample/game/rules/game.h"
#include "sample/game/rules/motes.h"
#include "tests/guest/support/guest_program.h"

namespace afterglow {
namespace {

using namespace ks;
using namespace ks::test;
using testing::HasSubstr;
using testing::Not;

// One step of KS_SEQ, and what its key means to the game.
struct Step {
    int wait;
    char key;
    int hold;
    Controls controls;
};
using Script = std::vector<Step>;

constexpr Step quit_after(int wait) { return {wait, '-', 1, {.quit = true}}; }
constexpr Step action = {1, 'Z', 1, {.action = true}};

// Starts a game, serves to the left, and returns the ball once. The stick and the cross both steer.
const Script rally = {action, {0, 'r', 5, {.steering = 1}},    {4, 'J', 1, {.steering = -1}},
                      action, {50, 'l', 16, {.steering = -1}}, quit_after(110)};
const Script glance = {action, quit_after(2)};

struct Expected {
    Game game{0};
    int frames = 0;
};

// A step holds its key for one poll more than it says, and takes one poll to let go.
Expected play_natively(const Script& script) {
    Expected expected;
    const auto frames = [&](int count, const Controls& controls) {
        for (int frame = 0; frame < count; ++frame, ++expected.frames)
            expected.game.step(controls);
    };
    for (const Step& step : script) {
        frames(step.wait, {});
        if (step.controls.quit)
            break;
        frames(1, step.controls);
        frames(step.hold, {.steering = step.controls.steering});
        frames(1, {});
    }
    return expected;
}

class Shot {
public:
    explicit Shot(const Path& file)
        : pixels_(stbi_load(file.c_str(), &width_, &height_, nullptr, 3), stbi_image_free) {
        if (!pixels_ || width_ < screen_width || height_ != screen_height)
            throw std::runtime_error(fmt::format("{} is no picture of the screen", file));
    }

    int width() const { return width_; }
    int height() const { return height_; }

    Color at(Point point) const {
        const stbi_uc* pixel = pixels_.get() + 3 * (int(point.y) * width_ + int(point.x));
        return Color::hex(pixel[0] << 16 | pixel[1] << 8 | pixel[2]);
    }

    bool shows(Point point, Color color, float tolerance) const {
        const Color off = at(point) + color * -1;
        return std::max({std::abs(off.red), std::abs(off.green), std::abs(off.blue)}) <= tolerance;
    }

private:
    int width_ = 0, height_ = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels_;
};

struct Outcome {
    std::string console;
    std::string trace;
    Shot last_frame;
};

class Play : public testing::Test {
protected:
    Outcome play(const Script& script, const std::vector<std::string>& arguments = {},
                 const std::map<std::string, std::optional<std::string>>& environment = {}) const {
        std::string sequence;
        for (const Step& step : script)
            sequence += fmt::format("{}:{}/{} ", step.wait, step.key, step.hold);
        Command command = project_script("scripts/play").add_all(arguments);
        command.environment.insert({
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"KESTREL_PLAY", folder.path()},
            {"KESTREL_PICTURE", folder / "picture.bmp"},
            {"KESTREL_SECONDS", "600"},
            {"KS_SEQ", sequence},
            {"KS_SHOT", std::to_string(play_natively(script).frames)},
            {"KS_WAV", folder / "sound.wav"},
            {"KS_TRACE", folder / "trace.txt"},
        });
        for (const auto& [name, value] : environment)
            command.environment[name] = value;
        return {output_of(command), folder.read("trace.txt"), Shot(folder / "picture.bmp")};
    }

    // The first sound is in the middle and at its own pitch, so both channels are its very samples.
    void expect_sound() const {
        constexpr std::size_t wav_header = 44, sample = 2, compared = 400 * sample;
        const std::string wav = folder.read("sound.wav");
        const std::string start = folder.read("sample/dump/romfs/sounds/start.pcm");
        std::string stereo;
        for (std::size_t at = 0; at < compared; at += sample)
            stereo += start.substr(at, sample) + start.substr(at, sample);
        ASSERT_NE(stereo.find_first_not_of('\0'), stereo.npos);
        EXPECT_NE(wav.find(stereo, wav_header), wav.npos);
    }

    // Also on the paths that no script takes. Words of zero are padding.
    void expect_all_translated() const {
        const Path lifted = folder / "sample/build/gen_eh";
        std::string text;
        for (const Path& name : must(list_files(lifted)))
            text += must(read_text(lifted / name));
        ASSERT_TRUE(text.contains("\nL_71"));
        for (const std::string_view line : split_lines(text)) {
            if (line.contains(": guest_unimpl("))
                EXPECT_THAT(line, HasSubstr(", 0x00000000U,"));
        }
    }

    // Runs the game that the last play built, as `make play` starts it, until its self-test ends
    // with the number of its failures.
    std::string run_selftest(const char* name) const {
        const Path work = folder / "sample";
        Command command{.program = work / "build/kestrel-game",
                        .arguments = {work / "targets/exefs/main.elf"},
                        .environment = {{name, "1"}, {"KS_ROMFS", work / "targets/romfs"}},
                        .folder = work / "build/run"};
        return output_of(command);
    }

    Scratch folder;
};

// `shift`: where the canvas's left edge lies in a picture wider than it.
void expect_picture_of(const World& world, const Shot& shot, Point shift = {}) {
    constexpr Point off_centre = {-20, 0};  // beside the dot of a gift
    for (const Brick& brick : build_wall(1)) {
        if (brick.armoured)
            continue;
        const bool stands = std::ranges::any_of(world.bricks(), [&](const Brick& other) {
            return other.bounds().overlaps(brick.bounds());
        });
        EXPECT_EQ(
            shot.shows(brick.centre + off_centre + shift, palette::rows[brick.row] * 0.9f, 0.2f),
            stands)
            << "the brick at " << brick.centre.x << ", " << brick.centre.y;
    }
    EXPECT_TRUE(shot.shows(world.paddle().centre() + shift, palette::white, 0.02f));
    EXPECT_TRUE(shot.shows(world.balls()[0].centre + shift, palette::white, 0.02f));
}

// One test, since each part builds on the folder that the part before it left.
TEST_F(Play, TheSampleGoesTheWholeRoad) {
    constexpr Point sky = {1200, 420};
    constexpr Point beside_paddle = {field.centre().x + 100, paddle_y};
    constexpr Point stem_of_level_figure = {1152, 106};

    const auto [game, frames] = play_natively(rally);
    const int score = game.world().score();
    ASSERT_GT(score, 10);
    ASSERT_EQ(game.world().lives(), 3);

    const Outcome first = play(rally);
    EXPECT_THAT(first.console, HasSubstr("[9/9] check: ok"));
    EXPECT_THAT(first.console, HasSubstr("play: saved a picture as"));
    expect_all_translated();
    EXPECT_THAT(folder.read("sample/build/logs/game.log"),
                Not(HasSubstr("called without a handler")));
    EXPECT_THAT(first.trace, HasSubstr("afterglow: no best score yet"));
    EXPECT_THAT(first.trace,
                HasSubstr(fmt::format("score {0}, best {0}, after {1} frames", score, frames)));
    expect_picture_of(game.world(), first.last_frame);
    EXPECT_TRUE(first.last_frame.shows(stem_of_level_figure, palette::cream, 0.02f));
    expect_sound();
    EXPECT_THAT(run_selftest("KS_CXXRT_SELFTEST"),
                testing::ContainsRegex("self-test: [0-9]+ checks, 0 failed"));
    EXPECT_THAT(run_selftest("KS_SDK_SELFTEST"), HasSubstr("SDK self-test: 0 failure(s)"));

    const Outcome second = play(glance);
    EXPECT_THAT(second.console, Not(HasSubstr("pack:")));
    EXPECT_THAT(second.console, Not(HasSubstr("lift")));
    EXPECT_THAT(second.trace, HasSubstr(fmt::format("score 0, best {},", score)));
    EXPECT_FALSE(second.last_frame.shows(beside_paddle, palette::white, 0.3f));
    EXPECT_GT(second.last_frame.at(sky).red, second.last_frame.at(sky).green + 0.2f);

    folder.write("sample/config/mods.ini", "[mods]\nwide-paddle = on\npolar-night = on\n");
    const Outcome modded = play(glance);
    EXPECT_TRUE(modded.last_frame.shows(beside_paddle, palette::white, 0.02f));
    EXPECT_GT(modded.last_frame.at(sky).green, modded.last_frame.at(sky).red + 0.1f);

    // The same files as a player's own dump get neither the sample's save nor its mods.
    const Outcome own = play(glance, {"--dump", folder / "sample/dump", "--accept-modified"});
    EXPECT_THAT(own.trace, HasSubstr("score 0, best 0,"));
    EXPECT_FALSE(own.last_frame.shows(beside_paddle, palette::white, 0.3f));
    EXPECT_TRUE(own.last_frame.shows(sky, second.last_frame.at(sky), 0));
}

// The default renderer is Vulkan; KS_RENDERER=gl gives OpenGL, and both show the same frame. The
// game draws with the programs of its shader container, which it copies into memory and lays a
// pool over: on Vulkan the search from that pool finds the container and hands its programs over.
TEST_F(Play, VulkanAndOpenGlShowTheSameFrame) {
    const Outcome vulkan = play(rally, {}, {{"KS_VK_CSCAN_LOG", "1"}});
    const std::string log = folder.read("sample/build/logs/game.log");
    EXPECT_THAT(log,
                HasSubstr("nvn: renderer: Vulkan (nvn_vk) (graphics.ini; the default is Vulkan)"));
    EXPECT_THAT(log, testing::ContainsRegex("nvn_vk_cscan: frame [0-9]+: control [0-9a-f]+ -> "
                                            "container [0-9a-f]+000 \\([0-9]+ KB\\)"));
    EXPECT_THAT(log, testing::ContainsRegex("nvn_vk_cscan: container #0 \"afterglow\" at "
                                            "[0-9a-f]+000, [0-9]+ KB, 5 variations, 5 queued"));
    EXPECT_THAT(log, HasSubstr("nvn_vk_cscan: container scan on: 1 containers scanned (1 known), "
                               "5 variations, 5 handed to the workers"));
    const Outcome opengl = play(rally, {}, {{"KS_RENDERER", "gl"}});
    EXPECT_THAT(folder.read("sample/build/logs/game.log"),
                HasSubstr("nvn: renderer: OpenGL (nvn_gl) (KS_RENDERER)"));
    expect_picture_of(play_natively(rally).game.world(), vulkan.last_frame);
    int differing = 0;
    float largest = 0;
    for (int y = 0; y < vulkan.last_frame.height(); ++y) {
        for (int x = 0; x < vulkan.last_frame.width(); ++x) {
            const Point point{float(x), float(y)};
            const Color off = vulkan.last_frame.at(point) + opengl.last_frame.at(point) * -1;
            const float most =
                std::max({std::abs(off.red), std::abs(off.green), std::abs(off.blue)});
            largest = std::max(largest, most);
            differing += most > 2.5f / 255;
        }
    }
    EXPECT_EQ(differing, 0) << "largest difference " << largest * 255 << " of 255";
}

// A window of 2560 x 1080: the game draws a picture 1707 wide with its 1280 x 720 in the middle,
// and the wide-screen rules of its profile widen the backdrop, keep the HUD in the middle 16:9 or
// move its figures to the screen's edges as hud_area says, and put black bars beside the title's
// picture of the whole frame.
TEST_F(Play, AWideWindowGetsTheWideScreenRules) {
    const std::map<std::string, std::optional<std::string>> wide = {{"VANTORS_ASPECT", "2.3703704"},
                                                                    {"KS_VK_VALIDATE", "1"}};
    constexpr int picture_width = 1707;
    constexpr float middle = (picture_width - screen_width) / 2.f;  // the canvas's left edge
    const int bar = int(middle + 0.5f);
    constexpr Point stem_of_level_figure = {1152, 106}, sky = {4, 420};
    // Pixels of the columns from `from` to `to` that are not black.
    const auto lit = [](const Shot& shot, int from, int to) {
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = from; x < to; ++x)
                count += !shot.shows({float(x), float(y)}, Color{0, 0, 0, 1}, 0);
        return count;
    };
    const auto expect_no_validation_message = [&] {
        const std::string log = folder.read("sample/build/logs/game.log");
        EXPECT_THAT(log, HasSubstr(" 0 validation messages)"));
        EXPECT_THAT(log, Not(HasSubstr("NOT IMPLEMENTED")));
        EXPECT_THAT(log, HasSubstr("nvn_vk_uw: a window texture 1707 wide: "));
    };

    folder.write("sample/config/graphics.ini", "hud_area = 16:9\n");
    const Outcome title = play({quit_after(40)}, {}, wide);
    ASSERT_EQ(title.last_frame.width(), picture_width);
    expect_no_validation_message();
    EXPECT_EQ(lit(title.last_frame, 0, bar), 0);
    EXPECT_EQ(lit(title.last_frame, picture_width - bar, picture_width), 0);
    EXPECT_GT(lit(title.last_frame, bar, bar + 4), 0);
    EXPECT_GT(lit(title.last_frame, picture_width - bar - 4, picture_width - bar), 0);
    EXPECT_TRUE(
        title.last_frame.shows(stem_of_level_figure + Point{middle, 0}, palette::cream, 0.02f));

    const World world = play_natively(rally).game.world();
    const Outcome kept = play(rally, {}, wide);
    expect_no_validation_message();
    expect_picture_of(world, kept.last_frame, {middle, 0});
    EXPECT_TRUE(
        kept.last_frame.shows(stem_of_level_figure + Point{middle, 0}, palette::cream, 0.02f));
    // The backdrop's sky reaches the edge, over the night that the game clears to.
    EXPECT_FALSE(kept.last_frame.shows(sky, palette::night, 0.05f));
    EXPECT_EQ(lit(kept.last_frame, 0, 4), 4 * screen_height);

    folder.write("sample/config/graphics.ini", "hud_area = screen\n");
    const Outcome edges = play(rally, {}, wide);
    expect_no_validation_message();
    expect_picture_of(world, edges.last_frame, {middle, 0});
    EXPECT_TRUE(
        edges.last_frame.shows(stem_of_level_figure + Point{2 * middle, 0}, palette::cream, 0.02f));
    EXPECT_FALSE(
        edges.last_frame.shows(stem_of_level_figure + Point{middle, 0}, palette::cream, 0.2f));
}

// An upscaler mode on a host whose upscaler passes are our own (a bilinear upscale, built into a
// host of the tests, which the library path puts first): the scene, drawn at the game's size (nine
// tenths of the screen), becomes the picture at twice that before the tone map; the motion vectors
// of a named frame are those of the game's own motes, which its depth pre-pass draws: each pixel
// of a mote's square points to where it was a frame earlier, in the picture's units, and all else
// stands still.
TEST_F(Play, TheUpscalerGetsTheMotionOfTheSamplesMotes) {
    constexpr int dumped = 200, width = screen_width * 9 / 10, height = screen_height * 9 / 10;
    constexpr float scene_pixels = 0.9f;  // of the canvas's
    folder.write("sample/config/graphics.ini",
                 "upscaler = fsr3_performance\nresolution_scale = 2\n");
    const Path host = build_folder() / "tests/guest/game/upscaled_host/lib";
    (void)play({quit_after(dumped + 20)}, {},
               {{"LD_LIBRARY_PATH", fmt::format("{}:{}", host, folder / "sample/build")},
                {"KS_VK_VALIDATE", "1"},
                {"KS_FSR_MVDUMP", std::to_string(dumped)}});
    const std::string log = folder.read("sample/build/logs/game.log");
    EXPECT_THAT(log, HasSubstr(" 0 validation messages)"));
    EXPECT_THAT(log, HasSubstr("nvn_vk_fsr: first run at 1152x648 to 2304x1296"));
    EXPECT_THAT(log, HasSubstr(fmt::format("nvn_vk_fsr: TEST: motion vectors of frame {} written "
                                           "({}x{}, {} velocity draws)",
                                           dumped, width, height, mote_count)));
    // The exit's line of the pipelines the motes were drawn again with.
    EXPECT_THAT(log, testing::ContainsRegex("nvn_vk_fsr: motion-vector pipelines: [1-9][0-9]* "
                                            "made, 0 stages failed, 0 refused .*velocity pass: "
                                            "[1-9][0-9]* passes, [1-9][0-9]* draws"));

    // The host counts frames from 1, the game from 0.
    const int frame = dumped - 1;
    const std::string vectors =
        folder.read(fmt::format("sample/build/shots/mv_{}_1_{}x{}.bin", dumped, width, height));
    ASSERT_EQ(vectors.size(), std::size_t{width} * height * 4);
    int wrong = 0, moving = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Point pixel{x + 0.5f, y + 0.5f};
            Point want{};
            bool edge = false, inside = false;
            for (int index = 0; index < mote_count; ++index) {
                const Point centre = mote_centre(index, frame);
                const Point off = pixel - centre * scene_pixels;
                const float reach = std::max(std::abs(off.x), std::abs(off.y));
                edge |= std::abs(reach - mote_radius * scene_pixels) <= 1;
                if (reach < mote_radius * scene_pixels - 1) {
                    inside = true;
                    const Point moved = mote_centre(index, frame - 1) - centre;
                    want = {moved.x / screen_width, moved.y / screen_height};
                }
            }
            if (edge)
                continue;
            moving += inside;
            _Float16 halves[2];
            std::memcpy(halves, &vectors[(std::size_t(y) * width + x) * 4], sizeof halves);
            const float got[2] = {float(halves[0]), float(halves[1])};
            if ((std::abs(got[0] - want.x) > 2e-5f || std::abs(got[1] - want.y) > 2e-5f) &&
                ++wrong <= 5)
                ADD_FAILURE() << x << ", " << y << ": " << got[0] << ", " << got[1] << ", not "
                              << want.x << ", " << want.y;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(moving, mote_count * 18 * 18);
}

// The whole road of the game's shader container: taken from its data into the store (as a
// player's own tools would), --prepare-shaders makes every stage of it into the cache without a
// window, and the game then finds the container under the pool it lays over its code and
// compiles nothing.
TEST_F(Play, TheSamplesStoredContainerIsPreparedAheadAndKnownUnderItsPool) {
    (void)play(glance, {}, {{"KS_RENDERER", "gl"}});
    const Path build = folder / "sample/build";
    const Path store = build / "cache/vk_containers2";
    ASSERT_TRUE(make_folders(store));
    ASSERT_TRUE(copy_file_over(folder / "sample/dump/romfs/shaders/afterglow.bnsh",
                               store / "afterglow.bnsh"));
    const RunOutput prepared = run_captured({.program = build / "kestrel-game",
                                             .arguments = {"--prepare-shaders"},
                                             .environment = {{"KS_VK_CONTAINERS", std::nullopt}},
                                             .folder = build / "run"},
                                            std::chrono::seconds(120));
    EXPECT_EQ(prepared.code, 0) << prepared.text;
    EXPECT_THAT(prepared.text, HasSubstr("1 containers (0 not understood), 5 variations"));
    EXPECT_THAT(prepared.text, testing::ContainsRegex(" [1-9][0-9]* translated and [1-9][0-9]* "
                                                      "compiled now"));

    (void)play(glance, {}, {{"KS_RENDERER", "vk"}});
    const std::string log = folder.read("sample/build/logs/game.log");
    EXPECT_THAT(log, HasSubstr("because the game laid a pool over its code"));
    EXPECT_THAT(log, testing::ContainsRegex("nvn_vk_stages: [1-9][0-9]* stages made in this run "
                                            "\\(0 could not be made\\): [1-9][0-9]* from the "
                                            "records of earlier runs, [0-9]+ translated now, 0 "
                                            "texts compiled now"));
}

// `aspect = wide` gives the game the window's shape: a 2560 x 1080 window draws the same wide
// picture as VANTORS_ASPECT does, and a 16:9 window or another aspect keeps the game's width.
TEST_F(Play, AspectWideGivesTheGameTheWindowsShape) {
    const std::map<std::string, std::optional<std::string>> unset = {{"VANTORS_ASPECT", {}}};
    folder.write("sample/config/graphics.ini", "aspect = wide\nwidth = 2560\nheight = 1080\n");
    const Outcome wide = play({quit_after(40)}, {}, unset);
    EXPECT_EQ(wide.last_frame.width(), 1707);
    EXPECT_THAT(folder.read("sample/build/logs/game.log"),
                HasSubstr("nvn_vk_uw: a window texture 1707 wide: "));

    folder.write("sample/config/graphics.ini", "aspect = keep\nwidth = 2560\nheight = 1080\n");
    EXPECT_EQ(play({quit_after(40)}, {}, unset).last_frame.width(), screen_width);
    folder.write("sample/config/graphics.ini", "aspect = wide\nwidth = 1920\nheight = 1080\n");
    EXPECT_EQ(play({quit_after(40)}, {}, unset).last_frame.width(), screen_width);
}

}  // namespace
}  // namespace afterglow
