// What the steps of one run share.
#pragma once

#include "compile/clang_tool.h"
#include "setup/options.h"
#include "setup/state.h"
#include "util/build_dirs.h"

namespace ks::setup {

struct Context {
    Options options;
    Path repo;
    std::uint32_t program;
    util::BuildDirs dirs;
    Path dump;  // this run's, or the last one's; empty if there never was one
    Path mods_folder;
    compile::ClangTool tool;
    util::LineSink say;  // to the user

    Path log_folder() const { return dirs.build / "logs"; }
    Path exefs() const { return dirs.targets / "exefs"; }
};

}  // namespace ks::setup
