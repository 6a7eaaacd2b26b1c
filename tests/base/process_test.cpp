/*
 * Runs real shell commands through run_captured and checks the merged output, the exit code and
 * whether the run ended by itself or by its time limit. The last test covers the search for a
 * program in PATH.
 */
#include "base/process.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/parallel.h"
#include "base/text.h"
#include "tests/support/support.h"

namespace ks {
namespace {

using namespace std::chrono_literals;

// The script is a single argument, so the shell alone interprets its quotes and operators.
Command shell(const std::string& script) { return {"sh", {"-c", script}}; }

TEST(Process, ReportsOutputAndEnd) {
    // Standard error joins the output in order, and `cat` must meet an end of input or its row
    // would hang. An invalid byte comes back as U+FFFD. The background echo arrives after the
    // shell has exited, so reading goes on until the output closes. An environment entry without a
    // value removes HOME.
    const struct {
        Command command;
        std::string text;
        int code;
    } cases[] = {
        {shell("echo a; echo b >&2; echo c; cat; exit 3"), "a\nb\nc\n", 3},
        {shell("printf 'x\\377'; kill -9 $$"), "x\xEF\xBF\xBD", -1},
        {shell("(sleep 0.1; echo late) &"), "late\n", 0},
        {shell("yes | head -c 300000 | tr -d '\\n'"), std::string(150000, 'y'), 0},
        {{.program = "/no/clang"}, "/no/clang: No such file or directory", -1},
        {{"sh", {"-c", "echo $A${HOME:-gone}; pwd"}, {{"A", "set"}, {"HOME", {}}}, "/"},
         "setgone\n/\n",
         0},
    };
    const auto outputs = parallel_map(
        std::size(cases), 4, [&](std::size_t index) { return run_captured(cases[index].command); });
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(outputs[i].text, cases[i].text) << i;
        EXPECT_EQ(outputs[i].code, cases[i].code) << i;
        EXPECT_TRUE(outputs[i].finished) << i;
    }
}

TEST(Process, TheTimeLimitEndsGrandchildrenToo) {
    // The shell prints the process number of its background sleep, so the test can follow the
    // grandchild after the shell has been ended.
    const RunOutput output = run_captured(shell("sleep 1000 & echo $!; wait"), 2s);
    EXPECT_FALSE(output.finished);
    EXPECT_EQ(output.code, -1);
    EXPECT_GE(output.secs, 2);

    const Path status = fmt::format("/proc/{}/stat", parse_integer<int>(trim(output.text)).value());
    // In a stat line the state follows the name's closing bracket, and Z is a zombie: dead, but
    // not yet collected by its parent. An unreadable file means that the process is gone
    // altogether, hence the fallback text.
    const auto is_gone = [&] { return read_text(status).value_or(") Z").contains(") Z"); };
    // Waits up to 1000 * 10 ms, ten seconds, since the process may vanish a little after the run
    // returns.
    for (int waits = 0; waits < 1000 && !is_gone(); ++waits)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(is_gone());
}

TEST(Process, TheTimeLimitHoldsForAChildThatClosedItsOutput) {
    // The end of the output comes at once here, so it can't stand for the end of the child; the
    // wait after it must keep to the limit as well.
    EXPECT_FALSE(run_captured(shell("exec >&- 2>&-; sleep 1000"), 200ms).finished);
}

TEST(Process, FindsOnlyExecutableFilesInPath) {
    const test::Scratch folder;
    folder.write("a/tool/inside", "");
    folder.write("b/tool", "");
    const Path tool = folder.write_script("c/tool", "");
    // a/tool is a folder and b/tool is a plain file, so the search has to pass both and go on to
    // c. The variable is replaced whole, which is why `sh` is not found below.
    const test::ScopedEnv path("PATH", fmt::format("::{0}/a:{0}/b:{0}/c:", folder.path()));
    EXPECT_EQ(find_in_path("tool"), tool.string());
    EXPECT_EQ(find_in_path("sh"), std::nullopt);
}

}  // namespace
}  // namespace ks
