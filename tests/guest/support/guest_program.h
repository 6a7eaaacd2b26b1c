// A program for the console, taken through the whole system: compiled to AArch64, made into a
// dump, lifted, compiled, linked, and run by the real host. Only the release build can do that, so
// it belongs in files named *_system_test.cpp and in benchmarks; link ks_guest_support.
//
//     const GuestProgram program({"tests/guest/threads/testdata/mutexes.cpp"});
//     const GuestRun run = program.run({.environment = {{"KS_STRICT", "1"}}});
//     EXPECT_EQ(run.printed(), "total 80000\n");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace ks::test {

// A script of the repository, such as "sample/make-dump", set to use this build's programs.
Command project_script(const Path& name);

// Whether the programs run on the Windows host under wine (KESTREL_GUEST_WINDOWS).
bool runs_under_wine();

struct GuestOptions {
    std::map<std::string, std::string> environment;
    std::map<Path, std::string> romfs;  // the contents of each file, by its path in the romfs
    int seconds = 120;                  // the host's own time limit

    // Called last before the start, to change the run's folder. The files of targets/exefs are
    // links into the shared build: remove one before writing another in its place.
    std::function<void(const Scratch& folder)> prepare;
};

struct GuestRun {
    // Laid out like the repository: targets/exefs, targets/romfs, config, build/userdata, and
    // build/run, where the host ran.
    Scratch folder;
    std::string output;  // the host's standard output and error in one
    int code = -1;
    std::string trace;

    // Whether nnMain returned. The code alone cannot tell: the time limit ends with 0 as well.
    bool returned() const;

    // What the guest gave to printf, which the host writes to the trace and not to the console.
    // Print one whole line a call: nothing marks where a text ends and the host's next line begins.
    // If nnMain did not return, the host's output follows, which a failed comparison then shows.
    std::string printed() const;
};

class GuestProgram {
public:
    // Builds C, C++ or assembly sources that define nnMain; relative paths start at the
    // repository. The result is kept in the build folder, shared between processes, and made anew
    // only when a source, a header beside one, the sample SDK, the tools or the host have changed.
    // Throws, with the tools' output, when the build fails.
    explicit GuestProgram(const std::vector<Path>& sources, const std::string& cflags = "");

    // The same for one source given as text. `file_name` tells its language.
    static GuestProgram from_text(const Path& file_name, std::string_view source,
                                  const std::string& cflags = "");

    // Runs it in a new private folder. Safe from several threads and processes at once.
    GuestRun run(const GuestOptions& options = {}) const;

    // The shared build, laid out like the repository (build/kestrel-game, build/gen_eh,
    // runtime/gen, targets/exefs), and the dump it was made from. Neither may be changed.
    Path work_folder() const { return folder_ / "work"; }
    Path dump_folder() const { return folder_ / "dump"; }

private:
    Path folder_;
};

}  // namespace ks::test
