/*
 * Runs short cmd.exe lines through run_tool_capture and ChildProcess and checks their output, exit
 * codes, environment and lifetime. A ChildProcess is started, waited for, read and then closed, or
 * simply started again for another child. The lifetime tests tell a stop from a close by what the
 * processes still manage to do afterwards.
 */
#include "launcher/jobs/child_process.h"

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using namespace std::chrono_literals;

// cmd.exe /c runs one line and ends, which gives the tests echo, cd and for without a script file.
ToolRun command(std::string line, Environment environment = current_environment()) {
    return {{"cmd.exe", "/c", std::move(line)}, {}, std::move(environment)};
}

// Far more than a pipe holds: the capture drains it while the program runs, or the program never
// ends.
TEST(ChildProcess, CapturesMoreThanAPipeHolds) {
    const ToolOutput output = run_tool_capture(
        command("for /L %i in (1,1,2000) do @echo 0123456789012345678901234567890123456789"));
    EXPECT_EQ(output.code, 0);
    // Each line is 40 digits with a carriage return and a line feed, 42 bytes, so 84000 in all.
    EXPECT_EQ(output.text.size(), 2000u * 42);

    const ToolOutput missing = run_tool_capture({{"C:\\no\\such\\program.exe"}, {}, {}});
    // A program that cannot be started gives -1 and no text.
    EXPECT_EQ(missing.code, -1);
    EXPECT_EQ(missing.text, "");
}

TEST(ChildProcess, KeepsItsExitCodeAndStartsAfresh) {
    const ks::test::Scratch scratch;
    ChildProcess child;
    ASSERT_TRUE(
        child.start({"cmd.exe", "/c", "cd & exit 3"}, scratch.path(), {}, current_environment()));
    // Asking again after the end must give the same answers, not wait for a child that is gone.
    for (int check = 0; check < 3; ++check) {
        EXPECT_TRUE(child.wait(10000)) << check;
        EXPECT_TRUE(child.exited()) << check;
        EXPECT_EQ(child.exit_code(), 3) << check;
    }
    // cd without an argument prints the current folder, which shows where the child ran; its
    // output can still be read after its end.
    EXPECT_EQ(child.read_available(), scratch.path().string() + "\r\n");

    const Path log = scratch / "second.log";
    // No close comes before this second start, and the old exit code 3 must not linger.
    ASSERT_TRUE(child.start({"cmd.exe", "/c", "echo second"}, {}, log, current_environment()));
    EXPECT_TRUE(child.wait(10000));
    EXPECT_EQ(child.exit_code(), 0);
    EXPECT_EQ(child.read_available(), "") << "output goes to the log";
    EXPECT_EQ(scratch.read("second.log"), "second\r\n");

    child.close();
    EXPECT_FALSE(child.running());
    EXPECT_FALSE(child.exited());
}

// The child's environment is the one it is given, not ours.
TEST(ChildProcess, GetsTheEnvironmentItIsGiven) {
    Environment environment{{"KS_ONE", "a b"}};
    const ToolOutput output = run_tool_capture(command("echo [%KS_ONE%][%KS_NONE%]", environment));
    // On a command line cmd.exe leaves the name of an unset variable standing, percent signs
    // included.
    EXPECT_EQ(output.text, "[a b][%KS_NONE%]\r\n");
}

// The job object holds what the child starts, and a stop ends it all.
TEST(ChildProcess, AStopEndsTheChildAndWhatItStarted) {
    ChildProcess child;
    // Thirty pings take about half a minute, so an end within five seconds can only come from the
    // stop.
    ASSERT_TRUE(child.start({"cmd.exe", "/c", "cmd.exe /c ping -n 30 127.0.0.1"}, {}, {},
                            current_environment()));
    EXPECT_FALSE(child.wait(300));
    const auto stopped_at = std::chrono::steady_clock::now();
    child.stop();
    EXPECT_TRUE(child.wait(10000));
    EXPECT_EQ(child.exit_code(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 5s);
}

// Closing, a second start and the end of the object let the child go on: only a stop ends it.
TEST(ChildProcess, ClosingLetsTheChildRunOn) {
    const ks::test::Scratch scratch;
    // Two pings take about a second, so the file is written after the object has let go. No space
    // stands before the > because echo would write it too.
    const auto later = [&](std::string_view name) {
        return fmt::format("ping -n 2 127.0.0.1 >NUL & echo {}> {}", name,
                           (scratch / name).string());
    };
    {
        ChildProcess child;
        ASSERT_TRUE(child.start({"cmd.exe", "/c", later("closed")}, {}, {}, current_environment()));
        child.close();
        EXPECT_FALSE(child.running());
        ASSERT_TRUE(
            child.start({"cmd.exe", "/c", later("started")}, {}, {}, current_environment()));
        ASSERT_TRUE(child.start({"cmd.exe", "/c", later("ended")}, {}, {}, current_environment()));
    }
    for (const std::string_view name : {"closed", "started", "ended"}) {
        const auto written = [&] {
            // The file can exist before its text does, so its full size is awaited: "closed" makes
            // 6 + 2 = 8 bytes. The error code keeps a file that is not there yet from throwing.
            std::error_code missing;
            const auto size = std::filesystem::file_size(scratch / name, missing);
            return !missing && size == name.size() + 2;
        };
        for (int tries = 0; tries < 200 && !written(); ++tries)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(scratch.read(name), fmt::format("{}\r\n", name)) << name;
    }
}

}  // namespace
}  // namespace ks::launcher
