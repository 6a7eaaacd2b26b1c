/*
 * Holds the launcher's build job to the output of the build tool. Each line goes through
 * parse_line, which moves the report's current, done and failed steps and its counters, or keeps
 * the line in the log. The first tests feed lines by hand; the later ones run a shell script in
 * the tool's place and poll the job until it ends, since the report moves on only as the job is
 * polled. They also cover stopping a run and a tool that cannot be started.
 */
#include "launcher/jobs/build_job.h"

#include <gmock/gmock.h>
#include <signal.h>

#include "base/text.h"
#include "launcher/jobs/steps.h"
#include "tests/launcher/jobs/stand_in.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// The "[3/9]" of a plain step is its place in the build and leaves the counters at 0; the counters
// are for files within a step. The romfs lines count only while convert is the current step, so
// the same line under lift changes nothing. A total of 0, as in "[5/0]", is ignored and the last
// good pair stays.
TEST(BuildJob, ReadsStepLines) {
    const struct {
        std::vector<std::string_view> lines;
        std::string current, failed;
        std::vector<std::string> done, kept;
        std::map<std::string, std::string> details;
        int counter_done, counter_total;
    } cases[] = {
        {{"[3/9] tables ..."}, "tables", "", {}, {}, {}, 0, 0},
        {{"[3/9] tables ...", "[3/9] tables: ok  2.4s"},
         "",
         "",
         {"tables"},
         {},
         {{"tables", "2.4s"}},
         0,
         0},
        {{"[8/9] link ...", "[8/9] link: FAILED", "ld.lld: error: undefined symbol"},
         "",
         "link",
         {},
         {"ld.lld: error: undefined symbol"},
         {},
         0,
         0},
        // What follows a failure explains it, even where it looks like a step.
        {{"[7/9] compile: FAILED", "[25/400] chunk_12.c", "[7/9] compile: ok  3.0s"},
         "",
         "compile",
         {},
         {"[25/400] chunk_12.c", "[7/9] compile: ok  3.0s"},
         {},
         0,
         0},
        {{"[12/340] textures foo.png"}, "textures", "", {}, {}, {}, 12, 340},
        {{"[progress]", "[a]/b", "[1/"}, "", "", {}, {"[progress]", "[a]/b", "[1/"}, {}, 0, 0},
        {{"[3/9] convert ...", "  extracting romfs: [120/3000] data", "extracting romfs: [5/0]"},
         "convert",
         "",
         {},
         {"  extracting romfs: [120/3000] data", "extracting romfs: [5/0]"},
         {},
         120,
         3000},
        // A "/" with no "]" after it makes no step: the counters of the step stay.
        {{"[3/9] convert ...", "extracting romfs: [7/70]", "[note/ without a close"},
         "convert",
         "",
         {},
         {"extracting romfs: [7/70]", "[note/ without a close"},
         {},
         7,
         70},
        {{"[3/9] lift ...", "extracting romfs: [5/10]"},
         "lift",
         "",
         {},
         {"extracting romfs: [5/10]"},
         {},
         0,
         0},
        {{"[1/9] deps: ok", "[1/9] deps: ok  0.1s"},
         "",
         "",
         {"deps", "deps"},
         {},
         {{"deps", "0.1s"}},
         0,
         0},
    };
    for (const auto& row : cases) {
        // A fresh job for each row, as the report carries over from line to line. Parsing needs no
        // running process.
        BuildJob job;
        for (const std::string_view line : row.lines)
            job.parse_line(line);
        const BuildReport& report = job.report();
        // The first line names the row in a failure. data() is usable as a C string here because
        // the views cover whole literals.
        const std::string name = row.lines.front().data();
        EXPECT_EQ(report.current_step, row.current) << name;
        EXPECT_EQ(report.failed_step, row.failed) << name;
        EXPECT_EQ(report.done_steps, row.done) << name;
        EXPECT_EQ(report.kept_log, row.kept) << name;
        EXPECT_EQ(report.step_details, row.details) << name;
        EXPECT_EQ(report.counter_done, row.counter_done) << name;
        EXPECT_EQ(report.counter_total, row.counter_total) << name;
    }
}

TEST(BuildJob, KeepsTheNewestLines) {
    BuildJob job;
    for (int line = 1; line <= 201; ++line)
        job.parse_line(fmt::format("line {}", line));
    ASSERT_EQ(job.report().kept_log.size(), 101u);
    EXPECT_EQ(job.report().kept_log.front(), "line 101");
    EXPECT_EQ(job.report().kept_log.back(), "line 201");
}

TEST(BuildJob, FollowsARunToItsEnd) {
    // The script ends with code 9 unless it is called as "setup --repo" with its own working
    // directory, so a wrong command line fails the test. Its last line has no newline and must
    // still reach the log, and the "\r" of the windows line must be gone.
    const test::StandInRepository repo(R"sh(
[ "$1 $2 $3" = "setup --repo $(pwd)" ] || { echo "wrong arguments: $*"; exit 9; }
step() { echo "[$1/9] $2 ..."; sleep 0.02; echo "[$1/9] $2: ok  0.0s"; }
step 1 deps; step 2 verify; step 3 convert; step 4 mods
echo "note: from the tool"
step 5 tables; step 6 lift; step 7 compile; step 8 link
printf 'windows line\r\n'
step 9 check
printf 'setup: 0.4s this run'
exit 0)sh");
    BuildJob job;
    ASSERT_TRUE(job.start(*build_tool_run(repo.paths, "setup")));
    // The nine steps sleep 20 ms each, so the first run is still going when the second is refused.
    EXPECT_FALSE(job.start(*build_tool_run(repo.paths, "setup"))) << "a second run at once";
    // The build fraction is gathered as the job is polled; it must never step back, and at least
    // one value must lie strictly between 0 and 1.
    const std::vector<float> fractions = repo.run_to_end(job);

    const BuildReport& report = job.report();
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_EQ(report.done_steps,
              std::vector<std::string>(setup_step_names.begin(), setup_step_names.end()));
    // Step lines are used up by the report, so only the three other lines are kept.
    EXPECT_THAT(report.kept_log,
                ElementsAre("note: from the tool", "windows line", "setup: 0.4s this run"));
    EXPECT_TRUE(std::ranges::is_sorted(fractions)) << fmt::format("{}", fmt::join(fractions, " "));
    EXPECT_FLOAT_EQ(build_fraction({.report = report}), 1.0f);
    EXPECT_GT(std::ranges::count_if(fractions, [](float f) { return f > 0 && f < 1; }), 0);
}

TEST(BuildJob, CountsTheFilesOfTheCompileStepFromItsLog) {
    // The last run's log is longer than this one's will be, and is emptied only after the launcher
    // has seen the step begin: the count must start again rather than wait for the old length.
    const test::StandInRepository repo(R"sh(
echo "[7/9] compile ..."
sleep 0.3
: > build/logs/compile.log
for i in 1 2 3; do echo "[$i/4] 0s" >> build/logs/compile.log; done
sleep 1.2
echo "[7/9] compile: ok  1.5s")sh");
    std::string old_log = "\n";
    for (int line = 1; line <= 300; ++line)
        old_log += fmt::format("[{}/300] 9s chunk_{}.c\n", line, line);
    // Were the old log counted, the result would be 300 of 300 instead of 3 of 4.
    repo.folder.write("build/logs/compile.log", old_log);

    BuildJob job;
    ASSERT_TRUE(job.start(*build_tool_run(repo.paths, "setup")));
    int seen_done = 0, seen_total = 0;
    while (job.running()) {
        job.poll();
        // The last pair is remembered while the step is current, because the counters belong to
        // the running step and the loop goes on after its end.
        if (job.report().current_step == "compile" && job.report().counter_total > 0)
            std::tie(seen_done, seen_total) =
                std::pair(job.report().counter_done, job.report().counter_total);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(seen_done, 3);
    EXPECT_EQ(seen_total, 4);
}

TEST(BuildJob, AStopEndsTheBuildWithWhatItStarted) {
    // Two processes are left for the stop to find: a plain sleep, and a subshell that ignores TERM
    // and so needs a stronger signal. Both process ids go to a file.
    const test::StandInRepository repo(R"sh(
echo "[6/9] lift ..."
sleep 300 &
echo $! > grandchild
(trap '' TERM; sleep 300) &
echo $! >> grandchild
wait)sh");
    BuildJob job;
    ASSERT_TRUE(job.start(*build_tool_run(repo.paths, "setup")));
    // Both signs are needed: the step shows that output is being read, the file that the first
    // process has been started.
    while (job.report().current_step != "lift" || !is_file(repo.folder / "grandchild"))
        job.poll();
    // The file exists from the first id on; the pause lets the second one be added.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<std::string> pids = [&] {
        std::vector<std::string> words;
        for (const auto word : split_words(repo.folder.read("grandchild")))
            words.emplace_back(word);
        return words;
    }();
    ASSERT_EQ(pids.size(), 2u);

    job.stop();
    // stop() is followed by more polling, as the report gets its exit code only when the run is
    // over.
    repo.run_to_end(job);
    EXPECT_EQ(job.report().exit_code, 1);
    EXPECT_THAT(job.report().current_step, IsEmpty());
    for (const std::string& pid : pids) {
        bool gone = false;
        for (int tries = 0; tries < 200 && !gone; ++tries) {
            const std::string state =
                read_text(fmt::format("/proc/{}/stat", pid)).value_or("0 (x) Z");
            // A killed process may stay as a zombie, state Z, until its parent collects it, and
            // that counts as gone too. The 200 tries of 10 ms allow it about two seconds.
            gone = split_words(state.substr(state.rfind(')') + 1)).front() == "Z";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "process " << pid << " still runs";
    }
}

// The build tool has no texture conversion yet; the launcher's side of it reads step lines whose
// own brackets count the files.
TEST(BuildJob, FollowsATextureConversion) {
    const test::StandInRepository repo(R"sh(
[ "$1" = textures ] || exit 9
for i in 1 2 3; do echo "[$i/3] textures t$i.png"; sleep 0.05; done
if [ -e fail ]; then echo "[3/3] textures: FAILED"; echo "t3.png: not a texture"; exit 1; fi
echo "[3/3] textures: ok  0.2s")sh");
    // The passing run has to come first: the "fail" file makes the script fail and is not removed
    // again.
    for (const bool failing : {false, true}) {
        if (failing)
            repo.folder.write("fail", "");
        BuildJob job;
        ASSERT_TRUE(job.start(*build_tool_run(repo.paths, "textures")));
        int most = 0;
        while (job.running()) {
            job.poll();
            // The highest count seen on the way is kept, so the check does not depend on what the
            // counter holds after the end.
            most = std::max(most, job.report().counter_done);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const BuildReport& report = job.report();
        EXPECT_EQ(most, 3) << failing;
        EXPECT_EQ(report.counter_total, 3) << failing;
        EXPECT_EQ(report.exit_code, failing ? 1 : 0);
        EXPECT_EQ(report.failed_step, failing ? "textures" : "");
        EXPECT_EQ(report.done_steps,
                  failing ? std::vector<std::string>{} : std::vector<std::string>{"textures"});
        // The FAILED line itself is not kept, only the explanation after it.
        EXPECT_EQ(report.kept_log, failing ? std::vector<std::string>{"t3.png: not a texture"}
                                           : std::vector<std::string>{});
    }
}

TEST(BuildJob, ReportsAToolThatIsNotThere) {
    // Without a script the repository has no build tool, so there is no run to build and the error
    // text has to say why.
    const test::StandInRepository repo;
    EXPECT_FALSE(build_tool_run(repo.paths, "setup"));
    EXPECT_THAT(build_tool_error_text(repo.paths), testing::HasSubstr("not built"));
    BuildJob job;
    // A command that does not exist must be refused by start() itself, leaving no job that would
    // have to be polled to its end.
    EXPECT_FALSE(job.start({{(repo.folder / "no-such-tool").string()}, repo.folder.path(), {}}));
    EXPECT_FALSE(job.running());
}

}  // namespace
}  // namespace ks::launcher
