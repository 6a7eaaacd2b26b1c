/*
 * Runs a PanelHost in made-up surroundings: scripted buttons, an F1 flag, ini files in a scratch
 * folder and members that record what the panel sets. The tests open the panel through check_open,
 * but the panel's own thread reads menu_input and acts on it. Its effects therefore arrive later,
 * and the tests wait for them with eventually() or a short sleep.
 */
#include "display/panel/panel_host.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/ini.h"
#include "tests/support/support.h"

namespace ks::display::panel {
namespace {

using namespace std::chrono_literals;
using test::Scratch;

constexpr std::uint64_t plus_and_minus = menu_button::plus | menu_button::minus;

// What the panel's thread reads; the hooks are plain functions.
class ScriptedInput {
public:
    // Leaves the read count alone, so the count runs on from test to test; press() compares it
    // with an earlier count, never with a fixed number.
    MenuInput operator=(MenuInput input) {
        const std::scoped_lock lock(mutex_);
        return input_ = input;
    }
    MenuInput load() {
        const std::scoped_lock lock(mutex_);
        ++reads_;
        return input_;
    }
    std::uint64_t reads() {
        const std::scoped_lock lock(mutex_);
        return reads_;
    }

private:
    std::mutex mutex_;
    MenuInput input_;
    std::uint64_t reads_ = 0;  // by the panel's thread: each read after a change has seen it
};
// Shared by all tests of the fixture, whose constructor puts it back to no buttons.
ScriptedInput menu_input;
std::atomic<int> controllers_reloads;

class PanelHostTest : public testing::Test {
protected:
    // Clears the state that outlives a single test and writes the ini files before a test creates
    // its host.
    PanelHostTest() {
        menu_input = MenuInput{};
        released_at.reset();
        controllers_reloads = 0;
        scratch_.write("graphics.ini", "window = windowed\nresolution_scale = 1.0\n");
        scratch_.write("controllers.ini", "[general]\nswap_confirm = off\n");
    }

    // The callbacks capture the fixture, so a host must not outlive it; each test keeps its host
    // as a local variable, which ends first.
    PanelHost::Surroundings surroundings() {
        return {
            .hooks = {.graphics_ini = scratch_ / "graphics.ini",
                      .controllers_ini = scratch_ / "controllers.ini",
                      .read_menu_input = [] { return menu_input.load(); },
                      .first_key_name = [] { return std::string(); },
                      .controllers_changed = [] { ++controllers_reloads; }},
            .hold_game = [this](bool held) { held_ = held; },
            .f1_down = [this] { return f1_.load(); },
            .escape_down = [] { return false; },
            .set_window_mode = [this](options::WindowMode mode) { window_mode_ = mode; },
            .set_frame_rate = [](int) {},
            .set_pacer_mode = [this](options::PacerMode mode) { pacer_mode_ = mode; },
            .start_options = [this]() -> const options::gfx_options& { return start_; },
            .poll_period = 2ms,
        };
    }

    // Waits for the panel's thread, which polls every 2 ms.
    static bool eventually(const std::function<bool()>& condition) {
        // Gives up after 2000 sleeps of at least 1 ms, so after two seconds or more. The condition
        // is evaluated once more for the answer, so it must be harmless to repeat and stay true
        // once reached.
        for (int tries = 0; tries < 2000 && !condition(); ++tries)
            std::this_thread::sleep_for(1ms);
        return condition();
    }

    // A press seen by the panel's thread, then let go. However slow the thread, the next press
    // waits until the release was seen too (a panel the press closed reads no more).
    static void press(std::uint64_t buttons) {
        const auto seen_since = [](std::uint64_t from) {
            eventually([from] { return menu_input.reads() > from; });
        };
        // Empty for the first press of a test, which therefore does not wait here; the tests sleep
        // before it instead, to let the panel's thread poll first.
        if (released_at)
            seen_since(*released_at);
        menu_input = MenuInput{.buttons = buttons};
        // The count is taken after the buttons were set, so a higher one means that the thread has
        // read them. Letting go sooner could lose the press.
        seen_since(menu_input.reads());
        menu_input = MenuInput{};
        released_at = menu_input.reads();
    }
    static inline std::optional<std::uint64_t> released_at;

    // Reads the file afresh on each call and looks among the keys that stand before any section.
    std::string graphics_value(std::string_view key) const {
        const std::string text = scratch_.read("graphics.ini");
        return std::string(ini::find(ini::parse(text), "", key).value_or("(none)"));
    }

    Scratch scratch_;
    options::gfx_options start_;
    // Atomic because the test and the panel's thread share them: the test sets f1_ while the
    // thread polls it, and the callbacks write the others while the test reads.
    std::atomic<bool> held_ = false, f1_ = false;
    std::atomic<options::WindowMode> window_mode_ = options::WindowMode::windowed;
    std::atomic<options::PacerMode> pacer_mode_ = options::PacerMode::automatic;
};

TEST_F(PanelHostTest, PlusAndMinusTogetherHoldTheGameUntilThePanelCloses) {
    PanelHost panel(surroundings());
    EXPECT_FALSE(panel.check_open(0, menu_button::plus));
    EXPECT_FALSE(panel.is_open());

    // The panel's thread reads menu_input and not the buttons given to check_open, so both have to
    // show the same two buttons held.
    menu_input = MenuInput{.buttons = plus_and_minus};
    EXPECT_TRUE(panel.check_open(0, plus_and_minus));
    EXPECT_TRUE(panel.is_open());
    EXPECT_TRUE(held_);
    EXPECT_FALSE(panel.settled());
    EXPECT_TRUE(panel.check_open(2, 0)) << "every player is held while the panel is open";

    // The buttons that opened the panel do not close it again.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(panel.is_open());
    menu_input = MenuInput{};
    // Time for about ten polls with nothing held, so that the next button counts as a new press.
    std::this_thread::sleep_for(20ms);
    press(menu_button::b);
    ASSERT_TRUE(eventually([&] { return !panel.is_open(); }));
    EXPECT_TRUE(eventually([&] { return !held_; })) << "the game goes on once the panel closed";
    EXPECT_TRUE(panel.settled());

    // A player whose buttons are still down after the close stays held until they are let go.
    EXPECT_TRUE(panel.check_open(0, menu_button::b));
    EXPECT_FALSE(panel.check_open(0, 0));
    EXPECT_FALSE(panel.check_open(0, menu_button::a));
    EXPECT_FALSE(panel.check_open(3, 0));
    EXPECT_FALSE(panel.check_open(3, 1u << 2));
}

TEST_F(PanelHostTest, F1OpensAndClosesItOnItsRisingEdges) {
    PanelHost panel(surroundings());
    f1_ = true;
    EXPECT_TRUE(panel.check_open(0, 0));
    f1_ = false;
    // The thread has to see F1 up before it goes down again, or there would be no second rising
    // edge.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(panel.is_open());
    f1_ = true;
    ASSERT_TRUE(eventually([&] { return !panel.is_open(); }));
    EXPECT_FALSE(panel.check_open(0, 0)) << "F1 still held does not open it again";
    f1_ = false;
    // This poll shows check_open that F1 was let go; without it, the next line's press would look
    // like the old one still held.
    EXPECT_FALSE(panel.check_open(0, 0));
    f1_ = true;
    EXPECT_TRUE(panel.check_open(0, 0));
}

TEST_F(PanelHostTest, ATimeGivenOpensItOnce) {
    PanelHost::Surroundings timed = surroundings();
    // Zero seconds makes the opening due at the first poll of player 0.
    timed.open_after_seconds = 0;
    PanelHost panel(std::move(timed));
    EXPECT_FALSE(panel.check_open(1, 0)) << "only the first player's polls count";
    EXPECT_TRUE(panel.check_open(0, 0));
    std::this_thread::sleep_for(20ms);  // a key held as the panel opens is passed over
    press(menu_button::plus);
    ASSERT_TRUE(eventually([&] { return !panel.is_open(); }));
    // The time is still past, but the opening has been used up.
    EXPECT_FALSE(panel.check_open(0, 0));
}

TEST_F(PanelHostTest, ChangesApplyAtOnceAndAreWritten) {
    PanelHost panel(surroundings());
    ASSERT_TRUE(panel.check_open(0, plus_and_minus));
    std::this_thread::sleep_for(20ms);  // "Window" is the first row

    press(menu_button::right);
    ASSERT_TRUE(eventually([&] { return window_mode_ == options::WindowMode::borderless; }));
    // Nothing is waited for here, so the test relies on the file being written and the options
    // published before set_window_mode is called.
    EXPECT_EQ(graphics_value("window"), "borderless");
    const auto published = options::gfx_options_published();
    ASSERT_TRUE(published);
    EXPECT_EQ(published->window, options::WindowMode::borderless);

    const auto published_has = [](auto wanted) {
        return eventually([&] {
            const auto live = options::gfx_options_published();
            return live && wanted(*live);
        });
    };
    // Goes from row 0 to row 4. Each press waits until the previous release was read, so the four
    // count as separate presses and not as one held button.
    for (int row = 0; row < 4; ++row)
        press(menu_button::down);
    press(menu_button::right);  // resolution scale
    ASSERT_TRUE(
        published_has([](const options::gfx_options& o) { return o.resolution_scale == 1.25f; }));
    EXPECT_EQ(graphics_value("resolution_scale"), "1.25");
    // Exactly 4, so the window change before it raised no flag. Taking the flags also clears them,
    // as the next line shows.
    EXPECT_EQ(panel.take_flags(), 4u) << "raised before the snapshot is published";
    EXPECT_EQ(panel.take_flags(), 0u);

    press(menu_button::up);
    press(menu_button::right);  // vertical sync
    ASSERT_TRUE(published_has(
        [](const options::gfx_options& o) { return o.pacer == options::PacerMode::display; }));
    EXPECT_EQ(graphics_value("vsync"), "display");
    EXPECT_EQ(pacer_mode_, options::PacerMode::display) << "the pacing follows at once";
    EXPECT_EQ(panel.take_flags(), 2u);
    // Confirms that the rows counted above are the ones meant: one step up from resolution scale
    // is vertical sync.
    panel.with_model([](const PanelModel& model) {
        EXPECT_EQ(model.rows()[model.cursor()].label, "Vertical sync");
    });
}

}  // namespace
}  // namespace ks::display::panel
