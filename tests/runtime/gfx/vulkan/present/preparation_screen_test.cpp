/*
 * Checks what the player sees while shaders are prepared: the figures of the splash, the small bar
 * behind a running game, the decision whether to hold the game at all, and the hold itself. The
 * first tests call plain functions with a PreparationView or ScreenFacts and compare the answers.
 * The Held fixture runs a whole PreparationScreen on hooks whose clock and job counter move when
 * the screen sleeps, so a hold ends after a known number of pictures and without real waiting.
 */
#include "gfx/vulkan/present/preparation_screen.h"

#include <gmock/gmock.h>

#include <vector>

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

TEST(PreparationScreen, TheSplashFiguresFollowTheCounters) {
    struct Case {
        const char* what;
        PreparationView view;
        double elapsed;
        float fraction;
        int percent;
        std::uint64_t estimated;
        // -1 stands for no guess.
        int seconds_left;
    };
    // State 5 fills the first tenth of the bar, so 50 % is 0.05; the jobs fill the rest. An unread
    // container counts as 90 jobs: 1000 + 90 = 1090 and 0.1 + 0.9 * 900 / 1090 = 0.843. The time
    // left is elapsed * (1 - fraction) / fraction, cut to whole seconds: 10 * 0.157 / 0.843 = 1.86
    // gives 1.
    const Case cases[] = {
        {"the first phase at 50 %", {.state = 5, .percent = 50}, 10, 0.05f, 5, 0, 190},
        {"no container count yet", {.state = 1, .percent = 0}, 1, 0, 0, 0, -1},
        {"900 of 1000 jobs and one container unread",
         {.state = 1,
          .jobs_done = 900,
          .jobs_known = 1000,
          .containers_known = 4,
          .containers_scanned = 3},
         10,
         0.1f + 0.9f * 900 / 1090,
         84,
         1090,
         1},
        {"containers known, no job yet", {.state = 1, .containers_known = 2}, 5, 0.1f, 10, 180, 45},
        {"at most 0.999 when every job is done",
         {.state = 1,
          .jobs_done = 7,
          .jobs_known = 7,
          .containers_known = 1,
          .containers_scanned = 1},
         100,
         0.999f,
         99,
         7,
         0},
        {"two seconds in: no guess of the time left",
         {.state = 1,
          .jobs_done = 5,
          .jobs_known = 10,
          .containers_known = 1,
          .containers_scanned = 1},
         2,
         0.55f,
         55,
         10,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SplashFigures figures = splash_figures(c.view, c.elapsed);
        EXPECT_NEAR(figures.fraction, c.fraction, 1e-6);
        EXPECT_EQ(figures.percent, c.percent);
        EXPECT_EQ(figures.estimated, c.estimated);
        EXPECT_EQ(figures.seconds_left, c.seconds_left);
    }
}

TEST(PreparationScreen, TheBackgroundBarShowsOnlyWhileThePreparationRunsAwayFromFights) {
    // No job is known yet, but the one unread container counts as 90, so 45 done make 45 / 90 =
    // 0.5. Unlike the splash, this bar has no first tenth set aside.
    const PreparationView running{.state = 1,
                                  .jobs_done = 45,
                                  .jobs_known = 0,
                                  .containers_known = 2,
                                  .containers_scanned = 1};
    EXPECT_FLOAT_EQ(*background_bar(running, false, std::nullopt), 0.5f);
    EXPECT_FLOAT_EQ(*background_bar(running, false, 600), 0.5f);
    // One below the limit of 600 still hides the bar; having no value at all, as above, does not.
    EXPECT_EQ(background_bar(running, false, 599), std::nullopt);
    EXPECT_EQ(background_bar(running, true, std::nullopt), std::nullopt);
    EXPECT_FLOAT_EQ(*background_bar({.state = 5, .percent = 30}, false, std::nullopt), 0.3f);
    // Neither jobs nor containers are known, so the estimate is zero; the bar is then empty
    // instead of a division by zero.
    EXPECT_FLOAT_EQ(*background_bar({.state = 1}, false, std::nullopt), 0.0f);
    EXPECT_EQ(background_bar({.state = 2, .jobs_done = 1, .jobs_known = 1, .containers_known = 1},
                             false, std::nullopt),
              std::nullopt);
}

TEST(PreparationScreen, TheFirstReasonNotToShowItIsNamed) {
    // The facts under which nothing holds the screen back. The rows below each depart from them.
    const ScreenFacts shown{.store = true, .live_picture = true};
    EXPECT_EQ(screen_not_shown(shown), std::nullopt);
    struct Case {
        ScreenFacts facts;
        std::string_view why;
    };
    // Most rows carry several reasons at once, which fixes the order: the mode comes before the
    // missing store, the store before the marker, and the marker before the test limit.
    const Case cases[] = {
        {{.mode = PrepareMode::off, .store = false}, "shader_prepare = off"},
        {{.mode = PrepareMode::background, .store = true}, "shader_prepare = background"},
        {{.store = false, .marker_found = true}, "the preparation is off"},
        {{.store = true, .marker_found = true, .test_limit = true, .live_picture = true},
         "the marker of an earlier run is there: everything was prepared for this GPU, driver and "
         "version; straight to the game"},
        {{.store = true, .test_limit = true, .live_picture = true}, "test limit"},
        {{.store = true}, "test limit"},  // nothing else holds it back but the missing frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(screen_not_shown(c.facts), c.why);
}

TEST(PreparationScreen, TheSwitchWinsOverTheGraphicsOption) {
    using options::ShaderPrepare;
    EXPECT_EQ(prepare_mode("off", ShaderPrepare::first), PrepareMode::off);
    EXPECT_EQ(prepare_mode("background", ShaderPrepare::off), PrepareMode::background);
    // A switch with any text other than the known names still wins over the option, and means the
    // normal mode.
    EXPECT_EQ(prepare_mode("yes", ShaderPrepare::off), PrepareMode::normal);
    EXPECT_EQ(prepare_mode(std::nullopt, ShaderPrepare::background), PrepareMode::background);
    EXPECT_EQ(prepare_mode(std::nullopt, ShaderPrepare::off), PrepareMode::off);
    EXPECT_EQ(prepare_mode(std::nullopt, ShaderPrepare::first), PrepareMode::normal);
}

TEST(PreparationScreen, TheTitleIsCutAtAWholeCharacter) {
    EXPECT_EQ(splash_title("llvmpipe", "Mesa 24.2"), "Vulkan  \u00b7  llvmpipe  \u00b7  Mesa 24.2");
    // The second separator's dot would be cut in half at 95 bytes.
    const std::string title = splash_title(std::string(80, 'g'), "driver");
    // The first part takes 12 bytes, as the dot is two bytes in UTF-8; with 80 letters and two
    // spaces that makes 94. The next dot would need bytes 95 and 96, so it is left out whole.
    EXPECT_EQ(title, "Vulkan  \u00b7  " + std::string(80, 'g') + "  ");
    EXPECT_LE(title.size(), 95u);
}

// A preparation that moves on by one job each time the screen sleeps.
class Held : public testing::Test {
protected:
    // The hooks hold a pointer to the fixture and record what the screen does, so a screen must
    // not outlive its test. A new one is made at each call, because a screen decides once.
    PreparationScreen screen(ScreenFacts facts = {.store = true, .live_picture = true}) {
        return PreparationScreen(
            facts, 3, "prepared.txt",
            {.view = [this] { return view_; },
             .show = [this](float fraction) { shown_.push_back(fraction); },
             .splash_set = [this](const SplashFigures& figures,
                                  bool) { percents_.push_back(figures.percent); },
             .splash_clear = [this] { ++cleared_; },
             .stopped = [this] { return stop_after_ && shown_.size() >= *stop_after_; },
             .preparation_first = [this](bool first) { first_.push_back(first); },
             .sleep =
                 [this](std::chrono::milliseconds span) {
                     // Time passes here and nowhere else. The job that brings the count to
                     // jobs_known also ends the preparation by setting state 2.
                     now_ += span;
                     if (++view_.jobs_done == view_.jobs_known)
                         view_.state = 2;
                 },
             .now = [this] { return now_; }});
    }

    PreparationView view_{.state = 1,
                          .jobs_done = 0,
                          .jobs_known = 4,
                          .containers_known = 1,
                          .containers_scanned = 1};
    // The number of pictures after which the window counts as closed; without a value it stays
    // open.
    std::optional<std::size_t> stop_after_;
    std::vector<float> shown_;
    std::vector<int> percents_;
    std::vector<bool> first_;
    int cleared_ = 0;
    // Starts away from zero, so that a duration taken from the clock's zero instead of the hold's
    // start would be an hour off.
    std::chrono::steady_clock::time_point now_{1h};
};

TEST_F(Held, TheGameIsHeldUntilThePreparationEndsOnceAndThenNeverAgain) {
    PreparationScreen held = screen();
    EXPECT_TRUE(held.at_present(0));
    // One picture before each of the four jobs: 0.1 + 0.9 * 0 / 4, then 1, 2 and 3 of 4, give 0.1,
    // 0.325, 0.55 and 0.775, with the percent cut and not rounded.
    EXPECT_THAT(percents_, ElementsAre(10, 32, 55, 77));
    EXPECT_EQ(shown_.size(), 4u);
    EXPECT_FLOAT_EQ(shown_.back(), 0.1f + 0.9f * 3 / 4);
    EXPECT_EQ(first_.front(), true);
    EXPECT_EQ(first_.back(), false);  // the workers go back to their usual order
    EXPECT_EQ(cleared_, 1);
    EXPECT_FALSE(held.up());
    // Four sleeps of 100 ms on the fixture's clock.
    EXPECT_NEAR(held.counters().seconds, 0.4, 1e-9);

    // Puts the preparation back to running with jobs open, so that the refusal below comes from
    // the earlier decision and not from the state.
    view_ = {.state = 1, .jobs_known = 4, .containers_known = 1};
    EXPECT_FALSE(held.at_present(1));  // decided at the first present
    EXPECT_EQ(shown_.size(), 4u);
}

TEST_F(Held, AClosedWindowEndsItWithoutTheMarker) {
    stop_after_ = 2;
    PreparationScreen held = screen();
    // The preparation is still in state 1 when the window closes, so the answer is false, yet the
    // splash has to be cleared just as after a finished one.
    EXPECT_FALSE(held.at_present(0));
    EXPECT_EQ(shown_.size(), 2u);
    EXPECT_TRUE(held.counters().stopped);
    EXPECT_EQ(cleared_, 1);
}

TEST_F(Held, NothingIsShownWhenThePreparationIsOverOrNotWanted) {
    view_.state = 3;
    EXPECT_FALSE(screen().at_present(0));
    // Running again, so that in the next two calls the facts alone keep the screen away.
    view_.state = 1;
    EXPECT_FALSE(screen({.store = true, .marker_found = true, .live_picture = true}).at_present(0));
    EXPECT_FALSE(
        screen({.mode = PrepareMode::off, .store = true, .live_picture = true}).at_present(0));
    EXPECT_TRUE(shown_.empty());
    // No splash was put up, so there is none to clear.
    EXPECT_EQ(cleared_, 0);
}

}  // namespace
}  // namespace ks::gfx::vk
