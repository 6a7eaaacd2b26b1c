// setup_state.json: what earlier runs finished, and from which inputs. The launcher reads "dump",
// "mods_dir" and "done".
#pragma once

#include <map>
#include <string>

#include "setup/options.h"

namespace ks::setup {

struct State {
    std::string dump, mods_dir;
    std::map<Step, double> done;  // seconds

    // Fingerprints of the dump, of the patches in main.elf, and of the tool, the host's sources and
    // the processor that is built for.
    std::string dump_fp, mods_fp, source_fp;

    // Drops this step and all later ones from `done`.
    void forget_from(Step step) { done.erase(done.lower_bound(step), done.end()); }
};

// A missing or damaged file gives the state of a first run.
State load_state(const Path& build_folder);

Result<> save_state(const Path& build_folder, const State& state);

}  // namespace ks::setup
