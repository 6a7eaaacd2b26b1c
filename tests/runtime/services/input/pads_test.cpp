/*
 * Tests the physical side of input: rumble limiting, the choice of devices, button prompts, menu
 * input, and the two console modes that map and show a pad. Virtual pads and a rig with its own
 * keys and clock stand in for hardware, so waits of many seconds pass at once. Changes to a pad
 * reach the service when the rig settles, polls or saves settings, or when a mode under test runs
 * its own loop.
 */
#include <SDL3/SDL_events.h>
#include <gmock/gmock.h>
#include <sys/resource.h>

#include <csignal>

#include "base/text.h"
#include "services/input/pad_modes.h"
#include "services/input/selftest/rig.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::input {
namespace {

using test::console_of;
using test::must;
using testing::HasSubstr;

TEST(RumbleLimiter, SendsOnlyWhatCanBeFelt) {
    struct Row {
        Duration time;
        std::optional<Motors> wanted, sent;
    };
    // Each row asks for new motor speeds, or only flushes when `wanted` is empty. Off is the
    // starting state, so asking for it sends nothing. The request at 39 ms is too soon after the
    // one at 0 ms and goes out with the flush at 40 ms. A change of 512 on each motor is too small
    // to send. At 20041 ms the same speeds are sent again, being 20 s old. A stop goes out at
    // once, 2 ms after the last send, and drops the 100 still waiting, so the flush at 21 s has
    // nothing left.
    const Row rows[] = {
        {0ms, Motors{}, {}},
        {0ms, Motors{1000, 0}, Motors{1000, 0}},
        {39ms, Motors{9000, 0}, {}},
        {40ms, {}, Motors{9000, 0}},
        {90ms, Motors{9512, 512}, {}},
        {20041ms, Motors{9000, 0}, Motors{9000, 0}},
        {20042ms, Motors{100, 0}, {}},
        {20043ms, Motors{}, Motors{}},
        {21s, {}, {}},
    };
    RumbleLimiter limiter;
    for (const auto& [time, wanted, sent] : rows)
        EXPECT_EQ(wanted ? limiter.request(*wanted, Time(time)) : limiter.flush(Time(time)), sent)
            << time.count();
}

// Does one thing at each pause of the mode under test.
struct Person : ManualClock {
    // Time moves on first, then one action runs, so the mode sees its effect after this pause.
    // Once the actions run out, pauses only advance the clock and the mode can time out.
    void sleep(Duration span) override {
        ManualClock::sleep(span);
        if (next < actions.size())
            actions[next++]();
    }

    std::vector<std::function<void()>> actions;
    std::size_t next = 0;
};

struct Pads : testing::Test {
    // Returns the mode's exit code and leaves what it printed in `console`, replacing the output
    // of an earlier call.
    int map(Clock& clock, int player) {
        int code = -1;
        console = console_of(
            [&] { code = run_pad_map(rig.hid.sdl_pads(), rig.hid.config(), clock, player); });
        return code;
    }

    // Declared before the rig, whose settings path lies in it: members are built in this order and
    // destroyed in reverse.
    test::Scratch folder;
    Rig rig{{.pad_config_path = folder / "pads.ini"}};
    std::string console;
};

TEST_F(Pads, ASteamDeckCountsOnceAndIgnoredDevicesNever) {
    VirtualPad twin("Steam pad", {.vendor = 0x28DE, .product = 0x11FF});
    rig.settle();
    VirtualPad deck("Deck", {.vendor = 0x28DE, .product = 0x1205});
    VirtualPad late("Late Steam pad", {.vendor = 0x28DE, .product = 0x11FF});
    VirtualPad receiver("0x1234", {.gamepad = false});
    rig.settle();
    // The GUID must be in the settings before the pad connects. A temporary pad of the same name
    // supplies it and is gone at the end of this statement.
    rig.save_settings("[general]\nignore = " + VirtualPad("Unwanted").guid());
    VirtualPad unwanted("Unwanted");
    rig.settle();
    std::vector<int> players;
    for (const DeviceStatus& device : rig.hid.sdl_pads().devices())
        players.push_back(device.player);
    // In order of connection, only the deck, second in the list, gets a player, whether its twin
    // came before or after it.
    EXPECT_THAT(players, testing::ElementsAre(no_player, 0, no_player, no_player, no_player));
}

TEST_F(Pads, LookingForDevicesLeavesTheWindowItsEvents) {
    SDL_Event key{
        .key = {.type = SDL_EVENT_KEY_DOWN, .scancode = SDL_SCANCODE_SPACE, .down = true}};
    ASSERT_TRUE(SDL_PushEvent(&key));
    rig.hid.sdl_pads().pad_config_reload(true);
    SDL_Event left{};
    // Asking for key-down events alone passes over whatever device events the reload left in the
    // queue.
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_EVENT_KEY_DOWN, SDL_EVENT_KEY_DOWN), 1);
    EXPECT_EQ(left.key.scancode, SDL_SCANCODE_SPACE);
}

TEST_F(Pads, PromptsFollowWhatWasUsedLast) {
    PromptChoice& prompts = rig.hid.prompts();
    EXPECT_EQ(prompts.pad_prompt_style(), PromptStyle::keyboard);
    VirtualPad pad("Sony pad", {.vendor = 0x054C, .product = 0x0CE6});
    rig.save_settings("[general]\nswap_confirm = on\n");
    EXPECT_EQ(prompts.pad_prompt_style(), PromptStyle::playstation);
    EXPECT_FALSE(prompts.pad_faces_by_label());
    rig.with_keys({'W'});
    EXPECT_EQ(prompts.pad_prompt_style(), PromptStyle::keyboard);
    // The swap is on in the settings, but it applies only while the pad was used last: the W key
    // suspends it and the pad's south button brings it back.
    EXPECT_FALSE(prompts.pad_swap_confirm_active());
    pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    rig.poll();
    EXPECT_TRUE(prompts.pad_swap_confirm_active());
    rig.save_settings("[general]\nbutton_prompts = xbox\n");
    EXPECT_EQ(prompts.pad_prompt_style(), PromptStyle::xbox);
}

TEST_F(Pads, APanelSeesMenuKeysAndThePad) {
    VirtualPad pad("Pad");
    pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    rig.settle();
    for (const Key code : {key::escape, key::f1, Key('W'), Key('E')})
        rig.keys.down[code] = true;
    // The pad's B is absent from this result, although the south button is held and the next check
    // reports it.
    EXPECT_EQ(rig.hid.hid_read_menu_input(true),
              (Controls{mask(Button::a, Button::plus), {0, full_travel}, {}}));
    EXPECT_EQ(rig.hid.hid_sdl_pads_active(), mask(Button::b));
    EXPECT_EQ(rig.hid.hid_first_key_down(), 'E');
    EXPECT_TRUE(rig.hid.hid_key_down(key::f1));
    // The keys and the pad's button are still down; losing the focus alone empties the result.
    rig.keys.focus = false;
    EXPECT_EQ(rig.hid.hid_read_menu_input(false), Controls{});
}

TEST_F(Pads, MappingWaitsForReleaseAndReplacesTheDevicesSection) {
    VirtualPad pad("Pad");
    // The device has two sections, the second with other case and spacing. Both must go, so none
    // of X, ZL or the inverted RY may survive, while the keyboard section between them stays.
    rig.save_settings("[device " + pad.guid() + "]\nmap.X = start\n[keyboard]\nY = U\n[Device  " +
                      to_upper(pad.guid()) + " ]\nmap.ZL = east\ninvert.RY = on\n");
    const auto idle = [] {};
    Person person;
    // West is held over a pause and north is pressed only after its release, so one press cannot
    // answer two prompts.
    person.actions = {idle,
                      [&] { pad.set_button(SDL_GAMEPAD_BUTTON_WEST, true); },
                      idle,
                      [&] { pad.set_button(SDL_GAMEPAD_BUTTON_WEST, false); },
                      [&] { pad.set_button(SDL_GAMEPAD_BUTTON_NORTH, true); },
                      [&] { pad.set_button(SDL_GAMEPAD_BUTTON_NORTH, false); }};
    // The other 14 buttons are skipped after 8 s each, in pauses of 10 ms.
    person.actions.resize(person.actions.size() + 14 * 800 + 100, idle);
    // This comes after 14 * 800 pauses of skipped buttons and 100 to spare, when the first axis is
    // asked for. The push is negative, so the axis is saved as inverted.
    person.actions.push_back([&] { pad.set_axis(SDL_GAMEPAD_AXIS_RIGHTX, -30000); });
    ASSERT_EQ(map(person, 1), 0) << console;

    PadMapping expected;
    expected.buttons[0] = {{*pad_parse_source("west")}};
    expected.buttons[1] = {{*pad_parse_source("north")}};
    expected.axes[0] = {pad_parse_source("rightx"), true};
    const PadSettings read = parse_pad_settings(folder.read("pads.ini"));
    EXPECT_EQ(read.of_device(pad.guid()).mapping, expected) << console;
    EXPECT_EQ(read.keyboard.bindings[index_of(Button::y)], KeyBinding{'U'});
}

TEST_F(Pads, ATriggerThatRestsAtOneEndDoesNotBlockMapping) {
    VirtualPad stick("Stick", {.gamepad = false});
    // The axis rests at its minimum, which looks like a full push on a centred axis. Only the move
    // to the other end may count as an answer.
    stick.set_axis(5, SDL_JOYSTICK_AXIS_MIN);
    Person person;
    person.actions = {[] {}, [&] { stick.set_axis(5, SDL_JOYSTICK_AXIS_MAX); }};
    EXPECT_EQ(map(person, 1), 0);
    EXPECT_THAT(folder.read("pads.ini"), HasSubstr("map.A = axis5+\r\n"));
}

TEST_F(Pads, MappingReportsEachFailure) {
    EXPECT_EQ(map(rig.clock, 9), 2);
    EXPECT_EQ(map(rig.clock, 1), 1);
    EXPECT_THAT(console, HasSubstr("pad-map: no device on player 1. Devices:\n"));
    VirtualPad pad("Pad");
    test::must(remove_file(folder / "pads.ini"));
    // A folder in place of the settings file makes the write fail.
    test::must(make_folders(folder / "pads.ini"));
    EXPECT_EQ(map(rig.clock, 1), 1);
    EXPECT_THAT(console, HasSubstr("pad-map: cannot write"));
}

// Files may grow no further than `size` while it lives.
class FileSizeLimit {
public:
    // Going over the limit raises SIGXFSZ, which ends the process by default; while it is ignored,
    // the write fails with an error instead.
    explicit FileSizeLimit(rlim_t size) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Only the soft limit drops. The hard one stays, so the destructor may raise the soft
        // limit again without privileges.
        const rlimit limit{size, old_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the signal's old handling returns, so no write in between can
        // end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
    }

private:
    rlimit old_{};
    void (*old_signal_)(int);
};

TEST_F(Pads, AMappingThatCannotBeSavedLeavesTheFileAsItWas) {
    VirtualPad pad("Pad");
    const std::string before =
        "[general]\r\nswap_confirm = on\r\n[keyboard]\r\n" + std::string(8000, ';');
    rig.save_settings(before);
    int code = 0;
    {
        // Ten bytes more than the old file leave no room for an added device section, so the write
        // fails partway.
        const FileSizeLimit limit(before.size() + 10);
        code = map(rig.clock, 1);
    }
    EXPECT_EQ(code, 1);
    EXPECT_THAT(console, HasSubstr("pad-map: cannot write " + folder.path().string()));
    EXPECT_EQ(folder.read("pads.ini"), before);
    // Nothing half-written may stay beside the settings.
    EXPECT_EQ(must(list_folder(folder.path())), std::vector<std::string>{"pads.ini"});
}

TEST_F(Pads, TheTestModeShowsEachChangeOnce) {
    VirtualPad pad("Pad");
    pad.set_button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    console = console_of(
        [&] { EXPECT_EQ(run_pad_test(rig.hid.sdl_pads(), rig.hid.config(), rig.clock, 5s), 0); });
    EXPECT_THAT(console, HasSubstr("  player 1: \"Pad\"\n    GUID " + pad.guid()));
    // South is held for all 5 s, yet its line is printed once and nothing follows it.
    EXPECT_THAT(console, testing::EndsWith("Stops by itself.\n  player 1  sources: south   ->  Pro "
                                           "buttons: B   L(0,0) R(0,0)\n"));
}

}  // namespace
}  // namespace ks::input
