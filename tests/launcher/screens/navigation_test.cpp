#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "launcher/jobs/settings_file.h"
#include "launcher/screens/animation.h"
#include "launcher/screens/controls.h"
#include "launcher/screens/theme.h"
#include "tests/launcher/model/model_fixture.h"

namespace ks::launcher {
namespace {

class NoAssets final : public UiAssets {
public:
    UiTexture texture(std::string_view) override { return {}; }
    ImFont* font(FontRole) override { return nullptr; }
};

// The screens in an interface context of their own, with no window and no GPU: frames are made
// and thrown away, and keys are pressed between them.
class HeadlessScreens : public testing::Test {
protected:
    HeadlessScreens() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 800);
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_HasGamepad;  // as the platform layer says with a pad
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        frames(2);
    }
    ~HeadlessScreens() override { ImGui::DestroyContext(); }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            time += 1.0 / 60;
            repo.host.clock = time;
            ImGui::GetIO().DeltaTime = 1.0f / 60;
            model.update(std::chrono::steady_clock::now());
            ImGui::NewFrame();
            animating =
                draw_screens(model, assets, {.time = time, .delta = 1.0 / 60, .size = {1280, 800}});
            ImGui::Render();
        }
    }

    // A key pressed for a frame and let go; then time for the move to land and any transition.
    void press(ImGuiKey key, int settle = 2) {
        ImGui::GetIO().AddKeyEvent(key, true);
        frames(1);
        ImGui::GetIO().AddKeyEvent(key, false);
        frames(settle);
    }

    void settle_screen() { frames(16); }  // past the leaving transition

    test::ModelRepository repo;
    ViewModel model{repo.settings(), repo.host};
    NoAssets assets;
    // The screens keep their motion from frame to frame, and from one test to the next: the clock
    // only goes forward.
    double time = [] {
        static double start = 0;
        return start += 1000;
    }();
    bool animating = true;  // what the last frame said
};

TEST_F(HeadlessScreens, TheTitleMenuAnswersKeysAndThePad) {
    EXPECT_EQ(focused_control(), "menu:Set up");
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(focused_control(), "menu:Mods");
    press(ImGuiKey_GamepadDpadDown);
    EXPECT_EQ(focused_control(), "menu:Settings");
    press(ImGuiKey_UpArrow);
    press(ImGuiKey_UpArrow);
    press(ImGuiKey_UpArrow);  // wraps to Quit
    EXPECT_EQ(focused_control(), "menu:Quit");
    press(ImGuiKey_Enter);
    EXPECT_TRUE(model.quit_requested());
}

// The mouse reaches the title menu too: the wheel turns it, a click on a row chooses that row, and
// a click on the chosen row runs it.
TEST_F(HeadlessScreens, TheTitleMenuAnswersTheWheelAndClicks) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(640, 300);
    const auto wheel = [&](float amount) {
        io.AddMouseWheelEvent(0, amount);
        frames(8);
    };
    wheel(-1);
    EXPECT_EQ(focused_control(), "menu:Mods");
    wheel(1);
    wheel(1);  // wraps to the last row
    EXPECT_EQ(focused_control(), "menu:Quit");
    wheel(-1);
    EXPECT_EQ(focused_control(), "menu:Set up");
    frames(30);  // the rows have come to rest

    const auto click = [&](float x, float y) {
        io.AddMousePosEvent(x, y);
        frames(1);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frames(1);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frames(30);
    };
    click(600, 100);  // beside the rows
    EXPECT_EQ(focused_control(), "menu:Set up");
    click(80, 554);  // the row below the chosen one
    EXPECT_EQ(focused_control(), "menu:Mods");
    EXPECT_EQ(model.vars().screen, "title");
    click(80, 496);  // the chosen row, which has moved to the middle
    settle_screen();
    EXPECT_EQ(model.vars().screen, "mods");
}

TEST_F(HeadlessScreens, SettingsAreReachedAndSteppedWithoutAMouse) {
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_Enter);
    settle_screen();
    ASSERT_EQ(model.vars().screen, "settings");
    EXPECT_EQ(focused_control(), "setting:Display mode");
    press(ImGuiKey_DownArrow);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(focused_control(), "setting:Frame rate");
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(ini_get(repo.paths.config + "/graphics.ini", "", "frame_rate", "?"), "90");
    press(ImGuiKey_GamepadDpadLeft);
    press(ImGuiKey_LeftArrow);
    EXPECT_EQ(ini_get(repo.paths.config + "/graphics.ini", "", "frame_rate", "?"), "40");
    EXPECT_EQ(focused_control(), "setting:Frame rate");

    press(ImGuiKey_E);
    EXPECT_EQ(model.vars().tab, 1);
    EXPECT_EQ(focused_control(), "setting:Internal resolution");
    press(ImGuiKey_GamepadL1);
    press(ImGuiKey_Q);
    EXPECT_EQ(model.vars().tab, 3);
    press(ImGuiKey_Enter);  // steps the focused row forward
    EXPECT_EQ(ini_get(repo.paths.config + "/controllers.ini", "general", "button_prompts", "?"),
              "playstation");

    press(ImGuiKey_Escape);
    settle_screen();
    EXPECT_EQ(model.vars().screen, "title");
    EXPECT_EQ(focused_control(), "menu:Settings");
}

TEST_F(HeadlessScreens, EveryScreenHasAFocusedControl) {
    for (const std::string_view screen : {"setup", "build", "settings", "mods"}) {
        model.go(screen);
        settle_screen();
        ASSERT_EQ(model.vars().screen, screen);
        EXPECT_FALSE(focused_control().empty()) << screen;
        // Moving on from the first control keeps a control focused.
        press(ImGuiKey_DownArrow);
        press(ImGuiKey_RightArrow);
        EXPECT_FALSE(focused_control().empty()) << screen;
        press(ImGuiKey_GamepadFaceRight);
        settle_screen();
        EXPECT_EQ(model.vars().screen, "title") << screen;
    }
}

// The rows keep the window's margin on the right as on the left: a focus ring or a switch's
// state that ran to the window's edge would be cut off there.
TEST_F(HeadlessScreens, RowsKeepTheRightMargin) {
    repo.folder.write("mods/speed/exefs/speed.pchtxt", "");
    for (const std::string_view screen : {"setup", "settings", "mods"}) {
        model.go(screen);
        settle_screen();
        ASSERT_EQ(model.vars().screen, screen);
        // The rightmost of the rings and the words; the window's own background is full width.
        const Theme& t = theme();
        const ImU32 drawn[] = {t.focus, t.text, t.dim, t.good};
        float right = 0;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
            for (const ImDrawVert& vertex : list->VtxBuffer)
                if (std::ranges::any_of(drawn, [&](ImU32 colour) {
                        return (vertex.col & 0xffffff) == (colour & 0xffffff);
                    }))
                    right = std::max(right, vertex.pos.x);
        EXPECT_GT(right, 1100) << screen;  // the rows are there and wide
        EXPECT_LT(right, 1280 - 40) << screen;
        press(ImGuiKey_Escape);
        settle_screen();
    }
}

TEST_F(HeadlessScreens, TheSetupScreenChecksAndBuildsFromItsButtons) {
    model.set_dump("/good");
    model.go("setup");
    settle_screen();
    EXPECT_EQ(focused_control(), "browse");
    press(ImGuiKey_Enter);
    EXPECT_EQ(repo.host.dialogs, 1);
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(focused_control(), "check");
    press(ImGuiKey_Space);
    // The stand-in tool runs as a process of its own: wait for it by the clock, not by frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (model.job_runs() && std::chrono::steady_clock::now() < deadline) {
        frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(model.vars().verified);
    // Escape first leaves the text field, then the screen.
    press(ImGuiKey_UpArrow);
    press(ImGuiKey_RightArrow);
    EXPECT_EQ(focused_control(), "dump");
    press(ImGuiKey_Enter);  // edits the field, its text selected
    press(ImGuiKey_End);
    ImGui::GetIO().AddInputCharacter('x');
    frames(2);
    EXPECT_EQ(model.vars().dump, "/goodx");
    EXPECT_FALSE(model.vars().verified);
    press(ImGuiKey_Escape);
    settle_screen();
    EXPECT_EQ(model.vars().screen, "setup");
    press(ImGuiKey_Escape);
    settle_screen();
    EXPECT_EQ(model.vars().screen, "title");
}

// The mouse moves the focus and its ring over the controls, as the keys do; every move of the
// focus ticks, on every screen. A text field takes the focus only from a click.
TEST_F(HeadlessScreens, HoverMovesTheFocusAndEveryMoveTicks) {
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& [screen, x] : {std::pair("settings", 300.0f), std::pair("setup", 80.0f)}) {
        model.go(screen);
        settle_screen();
        repo.host.ticks.clear();
        std::vector<std::string> focused = {focused_control()};
        for (float y = 90; y < 720; y += 6) {
            io.AddMousePosEvent(x, y);
            frames(1);
            if (focused_control() != focused.back())
                focused.push_back(focused_control());
        }
        EXPECT_GE(focused.size(), screen == std::string_view("settings") ? 7u : 3u) << screen;
        EXPECT_EQ(std::ranges::count(focused, "dump"), 0) << screen;
        EXPECT_EQ(repo.host.ticks, std::vector<Tick>(focused.size() - 1, Tick::moved)) << screen;
        press(ImGuiKey_Escape);
        settle_screen();
    }
    model.go("settings");
    settle_screen();
    repo.host.ticks.clear();
    press(ImGuiKey_DownArrow);
    EXPECT_EQ(repo.host.ticks, std::vector<Tick>{Tick::moved}) << "a key's move of the focus";
}

// The key hints at the bottom are buttons: a click does what their key does.
TEST_F(HeadlessScreens, AClickOnAKeyHintPressesItsKey) {
    ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
    const auto hint_x = [&](int index) {
        const std::string_view words[] = {"Choose", "Back", "Previous tab", "Next tab", "Change"};
        float x = theme().margin;  // the glyphs have no pictures here
        for (int i = 0; i < index; ++i)
            x += 6 + font.CalcTextSizeA(font.FontSize, FLT_MAX, 0, words[i].data()).x + 24;
        return x + 10;
    };
    const float y = 800 - 44 + 8;
    const auto click = [&](int index) {
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(hint_x(index), y);
        frames(1);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
        frames(1);
        io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
        frames(2);
    };
    model.go("settings");
    settle_screen();
    click(3);
    EXPECT_EQ(model.vars().tab, 1);
    click(2);
    click(2);
    EXPECT_EQ(model.vars().tab, 3);
    const std::string focus = focused_control();
    click(0);  // Choose: steps the focused row forward
    EXPECT_EQ(ini_get(repo.paths.config + "/controllers.ini", "general", "button_prompts", "?"),
              "playstation");
    EXPECT_EQ(focused_control(), focus) << "the hint took the focus";
    click(1);
    settle_screen();
    EXPECT_EQ(model.vars().screen, "title");
}

// Frames are wanted at the display's rate while anything moves, and only then.
TEST_F(HeadlessScreens, SaysWhileSomethingMoves) {
    settle_screen();
    frames(20);
    EXPECT_FALSE(animating) << "the title at rest";
    model.step_menu(1);
    frames(1);
    EXPECT_TRUE(animating) << "the menu sliding";
    frames(40);
    EXPECT_FALSE(animating);
    model.go("settings");
    frames(1);
    EXPECT_TRUE(animating) << "the title leaving";
    settle_screen();
    frames(20);
    EXPECT_FALSE(animating) << "the settings at rest";
    press(ImGuiKey_RightArrow, 1);
    EXPECT_TRUE(animating) << "a value's nudge";
    frames(30);
    EXPECT_FALSE(animating);
}

TEST(ScreenMotion, ReadsTheModelsTransformsAndKeyFrames) {
    const auto placement = parse_transform("translateY(-174dp) scale(0.64)");
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->y_dp, -174);
    EXPECT_FLOAT_EQ(placement->scale, 0.64f);
    EXPECT_FALSE(parse_transform(""));

    const auto bump = parse_bump("0.25s cubic-out bump-l-b");
    ASSERT_TRUE(bump);
    EXPECT_EQ(bump->direction, -1);
    EXPECT_EQ(bump->phase, 'b');
    EXPECT_FALSE(parse_bump("none"));
    EXPECT_EQ(bump_offset(*bump, 0), 0);
    EXPECT_LT(bump_offset(*bump, 0.08), -7);  // near its peak, to the left
    EXPECT_EQ(bump_offset(*bump, 0.25), 0);

    EXPECT_EQ(leaving_opacity(0), 1);
    EXPECT_EQ(leaving_opacity(leaving_seconds), 0);
    Follower follower;
    EXPECT_EQ(follower.follow(10, 0.016), 10);  // starts where it is sent
    follower.follow(0, 0.016);
    EXPECT_GT(follower.value, 5);
    for (int i = 0; i < 30; ++i)
        follower.follow(0, 0.016);
    EXPECT_EQ(follower.value, 0);
}

}  // namespace
}  // namespace ks::launcher
