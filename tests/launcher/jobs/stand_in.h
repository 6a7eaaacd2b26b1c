// A scripted stand-in for the build tool in a scratch repository: a shell script at build/ksbuild
// that prints what the real one prints and ends as it is told.
#pragma once

#include <thread>

#include "launcher/jobs/build_job.h"
#include "launcher/jobs/paths.h"
#include "tests/support/support.h"

namespace ks::launcher::test {

struct StandInRepository {
    ks::test::Scratch folder;
    LauncherPaths paths;

    explicit StandInRepository(std::string_view tool_script = "") {
        paths = resolve_paths({}, (folder / "build/kestrel-launcher").string(), {}).paths;
        if (!tool_script.empty())
            folder.write_script("build/ksbuild", tool_script);
    }

    // Polls the job to its end; every fraction that the build screen would have shown meanwhile.
    std::vector<float> run_to_end(BuildJob& job) const {
        std::vector<float> fractions;
        while (job.running()) {
            if (!job.poll())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fractions.push_back(build_fraction_of(job));
        }
        return fractions;
    }

    static float build_fraction_of(const BuildJob& job);
};

}  // namespace ks::launcher::test
