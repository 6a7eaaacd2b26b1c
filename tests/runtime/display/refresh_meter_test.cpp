#include "display/refresh_meter.h"

#include <gmock/gmock.h>

#include <future>
#include <map>
#include <mutex>

#include "tests/runtime/support/guest.h"

namespace ks::display {
namespace {

using namespace std::chrono_literals;
using testing::DoubleNear;
using testing::ElementsAre;

constexpr double ntsc_hz = 60000.0 / 1001;
constexpr int one_measure = RefreshMeter::blanks_per_measure + 1;

// Monitors on a clock that only their blanks and the meter's pauses move, with the window on one of
// them. The meter's thread asks it everything; `script` runs there too, at each look at the window
// and at each blank, so that a test moves the window at a point of its choosing.
struct Desktop : WindowMonitors, Timer {
    struct Monitor {
        double hz = 0;  // 0: its adapter has no wait
        int waits = 1 << 30;
    };

    struct Blanks : VerticalBlank {
        Blanks(Desktop& desktop, const Monitor& monitor)
            : desktop(desktop), period(1 / monitor.hz), left(monitor.waits) {}
        bool wait() override {
            desktop.step(false);
            if (left-- <= 0)
                return false;
            desktop.time += std::chrono::duration_cast<platform::Nanoseconds>(period);
            return true;
        }
        Desktop& desktop;
        std::chrono::duration<double> period;
        int left;
    };

    std::optional<std::string> current() override {
        step(true);
        const std::scoped_lock lock(mutex);
        return window_on;
    }

    Result<std::unique_ptr<VerticalBlank>> open_vertical_blank(const std::string& name) override {
        ++opened[name];
        const Monitor& monitor = monitors.at(name);
        if (monitor.hz == 0)
            return fail("its adapter has no wait");
        return std::make_unique<Blanks>(*this, monitor);
    }

    TimePoint now() override { return time; }
    void sleep_until(TimePoint until) override { time = std::max(time, until); }

    void step(bool look) {
        const std::scoped_lock lock(mutex);
        if (script)
            script(window_on, look);
    }

    std::map<std::string, Monitor> monitors;
    std::map<std::string, int> opened;
    TimePoint time;

    std::mutex mutex;  // guards the window's place
    std::optional<std::string> window_on;
    std::function<void(std::optional<std::string>& window_on, bool look)> script;
};

// What the meter owns: the test keeps the desktop, to look at it afterwards.
struct DesktopView : WindowMonitors {
    explicit DesktopView(Desktop& desktop) : desktop(desktop) {}
    std::optional<std::string> current() override { return desktop.current(); }
    Result<std::unique_ptr<VerticalBlank>> open_vertical_blank(const std::string& name) override {
        return desktop.open_vertical_blank(name);
    }
    Desktop& desktop;
};

struct Told {
    std::vector<double> rates;
    std::string console;
};

// The meter on `desktop` until it has told `count` rates.
Told meter(Desktop& desktop, std::size_t count,
           const std::function<void(Told&, Desktop&)>& set_script) {
    Told run;
    std::promise<void> told;
    set_script(run, desktop);
    run.console = test::console_of([&] {
        RefreshMeter meter(
            std::make_unique<DesktopView>(desktop),
            [&](double hz) {
                run.rates.push_back(hz);
                if (run.rates.size() == count)
                    told.set_value();
            },
            desktop);
        EXPECT_EQ(told.get_future().wait_for(60s), std::future_status::ready);
    });
    run.rates.resize(count);
    return run;
}

std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(RefreshMeter, MeasuresTheSpanOfTheBlanksItCounts) {
    Desktop desktop;
    Desktop::Blanks blanks(desktop, {.hz = ntsc_hz, .waits = 100});
    // The clock counts whole nanoseconds.
    EXPECT_NEAR(RefreshMeter::measure(blanks, desktop, 60).value(), ntsc_hz, 1e-5);
    // The 39 blanks left are too few for a second measure.
    EXPECT_EQ(RefreshMeter::measure(blanks, desktop, 60), std::nullopt);
}

// From a 59.94 Hz monitor to one of 144 Hz, which it leaves in the middle of a measure for one
// whose adapter has no wait, and back to the first.
TEST(RefreshMeter, FollowsTheWindowToEachMonitorItMovesTo) {
    Desktop desktop;
    desktop.monitors = {{"A", {.hz = ntsc_hz}}, {"B", {.hz = 144}}, {"C", {}}};
    desktop.window_on = "A";
    const Told run = meter(desktop, 4, [](Told& run, Desktop& desktop) {
        desktop.script = [&run, steps_on_b = 0, looks_on_c = 0](std::optional<std::string>& on,
                                                                bool look) mutable {
            if (on == "A" && run.rates.size() == 2)
                on = "B";
            else if (on == "B" && run.rates.size() == 3 && ++steps_on_b == 30)
                on = "C";
            else if (on == "C" && look && ++looks_on_c == 5)
                on = "A";
        };
    });
    EXPECT_THAT(run.rates, ElementsAre(DoubleNear(ntsc_hz, 1e-5), DoubleNear(ntsc_hz, 1e-5),
                                       DoubleNear(144, 1e-4), DoubleNear(ntsc_hz, 1e-5)));
    EXPECT_EQ(desktop.opened, (std::map<std::string, int>{{"A", 2}, {"B", 1}, {"C", 1}}));
    EXPECT_EQ(occurrences(run.console,
                          "display: no vertical-blank wait on C (its adapter has no "
                          "wait): the clock keeps the pace\n"),
              1u)
        << run.console;
}

// A monitor whose wait fails is not tried again while the window stays on it.
TEST(RefreshMeter, SaysOnceThatAWaitFailedAndWaitsForTheWindowToMove) {
    Desktop desktop;
    desktop.monitors = {{"A", {.hz = ntsc_hz, .waits = 2 * one_measure + 5}}, {"B", {.hz = 144}}};
    desktop.window_on = "A";
    const Told run = meter(desktop, 3, [](Told& run, Desktop& desktop) {
        desktop.script = [&run, looks = 0](std::optional<std::string>& on, bool look) mutable {
            if (on == "A" && look && run.rates.size() == 2 && ++looks == 20)
                on = "B";
        };
    });
    EXPECT_THAT(run.rates, ElementsAre(DoubleNear(ntsc_hz, 1e-5), DoubleNear(ntsc_hz, 1e-5),
                                       DoubleNear(144, 1e-4)));
    EXPECT_EQ(desktop.opened, (std::map<std::string, int>{{"A", 1}, {"B", 1}}));
    EXPECT_EQ(
        occurrences(run.console,
                    "display: the vertical-blank wait on A failed: the clock keeps the pace\n"),
        1u)
        << run.console;
}

}  // namespace
}  // namespace ks::display
