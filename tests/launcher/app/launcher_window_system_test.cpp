// The launcher on a desktop of its own, driven by keys as a player would: from the title screen to
// a build of the sample's dump, then a game run, and back.
#include <gmock/gmock.h>

#include <future>
#include <set>
#include <thread>

#include "launcher/jobs/setup_state.h"
#include "tests/support/desktop/desktop.h"

namespace ks::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t background = 0x030817;

struct Colour {
    int r, g, b;
    explicit Colour(std::uint32_t rgb)
        : r(int(rgb >> 16)), g(int(rgb >> 8 & 0xFF)), b(int(rgb & 0xFF)) {}
};

bool is_green(std::uint32_t rgb) {
    const Colour c(rgb);
    return c.g > 150 && c.g > c.r + 60 && c.g > c.b + 40;
}

// The progress bar's fill: bright blue.
bool is_fill(std::uint32_t rgb) {
    const Colour c(rgb);
    return c.b > 200 && c.g > 150 && c.r < 160;
}

class LauncherWindow : public testing::Test {
protected:
    void wait_until(const std::string& what, const std::function<bool()>& condition,
                    std::chrono::seconds limit = 60s) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited in vain for " << what;
            std::this_thread::sleep_for(20ms);
        }
    }

    // Whether any pixel of a box matches.
    bool any_in(int x0, int y0, int x1, int y1, const std::function<bool(std::uint32_t)>& test,
                int step = 2) const {
        for (int y = y0; y <= y1; y += step)
            for (int x = x0; x <= x1; x += step)
                if (test(desktop.pixel(x, y)))
                    return true;
        return false;
    }

    // How far along the bar, at 1280 × 800, the fill reaches: 0 to 1.
    double bar_fill() const {
        constexpr int left = 60, right = 1130, y = 118;
        int x = left;
        while (x <= right && is_fill(desktop.pixel(x, y)))
            x += 5;
        return double(x - left) / (right - left);
    }

    Desktop desktop{1600, 1000};
    Scratch scratch;
};

TEST_F(LauncherWindow, BuildsTheSampleAndPlaysIt) {
    const Path work = scratch / "launcher";
    Command command{repository() / "scripts/launcher", {}};
    command.environment = {{"KESTREL_BUILD", build_folder().string()},
                           {"KESTREL_PLAY", scratch.path().string()},
                           {"DISPLAY", desktop.name()},
                           {"SDL_VIDEO_DRIVER", "x11"},
                           {"KS_DATA", std::nullopt},
                           {"KS_SHOT", std::nullopt},
                           {"KS_SCREEN", std::nullopt}};
    auto running = std::async(std::launch::async, [&] { return run_captured(command, 5min); });

    desktop.find_window("Kestrel");
    // The title screen's menu, its first row chosen: Set up.
    wait_until("the title menu", [&] {
        return any_in(56, 485, 130, 505, [](std::uint32_t c) { return c != background; });
    });
    // Each key is tapped until what it does shows: the first keys can arrive while the window is
    // still taking the focus, and a key sent while a screen is being built may be lost. The
    // launcher reads events, so a key is tapped (a held one would repeat on a slow frame) and
    // pressed again only after a long wait: a loaded machine may draw its answer late. A key that
    // starts a job is pressed until the screen answers, not until the job ends.
    const Desktop::Press tap{.hold = 0ms, .patience = 20s};
    desktop.press_until(
        "Return", "the dump's field", [&] { return desktop.pixel(600, 142) != background; }, tap);
    desktop.press_until_changed("Down", tap);
    desktop.press_until_changed("Return",
                                tap);  // Check the dump: the sample is no version it knows
    wait_until(
        "the switch for a modified dump",
        [&] {
            return any_in(1185, 352, 1210, 368, [](std::uint32_t c) { return c != background; });
        },
        120s);
    desktop.press_until_changed("Down", tap);
    desktop.press_until_changed("Down", tap);
    desktop.press_until_changed("Return", tap);  // Use a modified dump: checked again
    wait_until("the version verified", [&] { return any_in(56, 240, 163, 252, is_green); }, 120s);
    desktop.press_until_changed("Down", tap);
    desktop.press_until_changed("Return", tap);  // Build

    // The bar moves on by steps and ends full.
    std::set<int> seen;
    wait_until(
        "the end of the build",
        [&] {
            const double fill = bar_fill();
            seen.insert(int(fill * 100));
            return fill >= 0.99;
        },
        120s);
    EXPECT_GE(seen.size(), 4u) << "the progress bar did not move by steps";
    const launcher::SetupState state = launcher::read_setup_state(work / "build");
    EXPECT_EQ(state.done.size(), 9u);
    EXPECT_EQ(state.dump, (work / "dump").string());

    // Play: the launcher hides, the game shows; when it ends, the launcher is back.
    desktop.press_until_changed("Right", tap);
    desktop.press_until_changed("Right", tap);
    desktop.press_until(
        "Return", "the game's window", [&] { return desktop.has_window("Afterglow"); }, tap);
    desktop.find_window("Afterglow");
    std::this_thread::sleep_for(1s);
    desktop.close_window();
    desktop.find_window("Kestrel");
    wait_until("the build screen again", [&] { return bar_fill() >= 0.99; });

    desktop.close_window();
    const RunOutput ended = running.get();
    EXPECT_EQ(ended.code, 0) << ended.text;
    // The game showed frames and was asked to end.
    const std::string game_log = scratch.read("launcher/build/run/kestrel-game.log");
    EXPECT_TRUE(game_log.contains("with an exit request pending")) << game_log;
    EXPECT_THAT(game_log, testing::ContainsRegex("\ndisplay: [1-9][0-9]* frames presented\n"));
}

}  // namespace
}  // namespace ks::test
