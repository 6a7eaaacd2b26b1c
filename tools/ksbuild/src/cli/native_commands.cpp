/*
 * Starts the three native builds: compiling the lifted C, linking the program, and building the
 * host runtime. All begin by finding the repo and then a ClangTool for the requested target, which
 * they pass down with print_line for progress. The runtime build also prepares its own object
 * folder and a generated header, and ends by printing what write_manifest returns.
 */
#include "cli/native_commands.h"

#include <algorithm>
#include <limits>

#include "base/text.h"
#include "compile/compile.h"
#include "compile/toolchain.h"
#include "link/host_build.h"
#include "link/link.h"
#include "link/prebuilt.h"
#include "tables/install_list.h"
#include "util/console.h"

namespace ks::cli {
namespace {

Result<compile::ClangTool> clang_tool(const Path& repo, const Invocation& call) {
    const util::Target target = KS_TRY(util::parse_target(call.all));
    return compile::ClangTool{.clang = compile::find_clang(repo), .target = target};
}

// Without a number that parses, default_jobs() decides. The value is read as 64 bits and capped
// before it is narrowed: 4294967296 would otherwise wrap to 0 in a 32-bit unsigned. A plain 0
// passes through, and compile::run raises it to 1.
unsigned job_count(const Invocation& call) {
    const auto asked =
        parse_integer<std::uint64_t>(util::option_value(call.all, "--jobs").value_or(""));
    return std::min<std::uint64_t>(asked.value_or(compile::default_jobs()),
                                   std::numeric_limits<unsigned>::max());
}

// Targets other than linux get their name as a suffix, so that objects of different targets never
// share a folder.
Path runtime_object_folder(const Path& repo, util::Target target) {
    if (target == util::Target::linux)
        return repo / "build/obj_runtime";
    return repo / fmt::format("build/obj_runtime_{}", util::target_name(target));
}

}  // namespace

Outcome compile_command(const Invocation& call) {
    const Path repo = KS_TRY(util::repo_arg(call.all));
    const compile::ClangTool tool = KS_TRY(clang_tool(repo, call));
    KS_TRY(compile::run(repo, tool, {.program = call.program, .jobs = job_count(call)},
                        util::print_line));
    return success;
}

Outcome link_command(const Invocation& call) {
    const Path repo = KS_TRY(util::repo_arg(call.all));
    const compile::ClangTool tool = KS_TRY(clang_tool(repo, call));
    KS_TRY(link::run(repo, call.program, tool, util::print_line));
    return success;
}

Outcome runtime_command(const Invocation& call) {
    const Path repo = KS_TRY(util::repo_arg(call.all));
    const std::optional<std::string> out = util::option_value(call.all, "--out");
    if (!out)
        return fail("runtime: --out <dir>");
    compile::ClangTool tool = KS_TRY(clang_tool(repo, call));
    // ClangTool::command skips an empty hook, so these compilers keep the environment variables
    // that tool_env_vars would take away.
    tool.hook = nullptr;

    const Path objects = runtime_object_folder(repo, tool.target);
    const link::HostFolders folders = {
        .out = path_of(*out), .objects = objects, .include = objects / "inc"};
    // The generated header must be in place before build_runtime, which is given this folder for
    // its includes.
    KS_TRY(make_folders(folders.include));
    KS_TRY(
        write_text(folders.include / "sdklift_install.h", KS_TRY(tables::sdklift_install(repo))));

    KS_TRY(link::build_runtime(repo, tool, folders, util::print_line));
    util::print_line(KS_TRY(link::write_manifest(repo, tool, folders.out)));
    return success;
}

}  // namespace ks::cli
