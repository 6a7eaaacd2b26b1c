/*
 * Builds clang command lines and runs them, with `clang_command` as the common start of each run
 * so that the target is set in one place. Compiling runs one process per source and reports after
 * all have ended; the questions run clang once and accept only an answer that names an existing
 * file. The remaining functions just assemble flags, or write the file that replaces a long
 * argument list.
 */
#include "link/clang_runs.h"

#include <algorithm>

#include "base/parallel.h"
#include "base/text.h"
#include "compile/flags.h"
#include "compile/toolchain.h"
#include "util/stopwatch.h"

namespace ks::link {

using util::Target;

Command clang_command(const ClangTool& tool) {
    Command command = tool.command();
    if (tool.target == Target::windows)
        command.add("--target=x86_64-w64-mingw32");
    return command;
}

bool compile_sources(const ClangTool& tool, const std::vector<SourceFile>& sources,
                     const Words& flags, std::string_view title, const util::LineSink& say) {
    constexpr std::size_t output_said = 2500;
    const util::Stopwatch clock;
    const std::vector<RunOutput> runs =
        parallel_map(sources.size(), compile::default_jobs(), [&](std::size_t i) {
            // The source's own flags follow the shared ones, so where two conflict and clang lets
            // the last one win, the source's prevails.
            return run_captured(clang_command(tool)
                                    .add("-c")
                                    .add_all(flags)
                                    .add_all(sources[i].language_flags)
                                    .add(sources[i].source, "-o", sources[i].object));
        });

    const std::size_t failed = runs.size() - std::ranges::count_if(runs, &RunOutput::ok);
    say(fmt::format("{}: {} files compiled in {:.0f}s, {} failed", title, sources.size(),
                    clock.seconds(), failed));
    // Failures are quoted in the order of `sources`, not in the order in which the runs ended, and
    // each is cut to the end of its output.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].ok()) {
            say(fmt::format("==== {}\n{}", sources[i].source.filename(),
                            compile::tail_chars(runs[i].text, output_said)));
        }
    }
    return failed == 0;
}

std::optional<std::string> ask_for_file(const ClangTool& tool, const Words& question) {
    const RunOutput run = run_captured(clang_command(tool).add_all(question));
    const Path answer = path_of(trim(run.text));
    // Asked for a file it cannot find, clang succeeds and echoes the bare name, so the exit status
    // alone proves nothing.
    if (!run.ok() || !answer.is_absolute() || !is_file(answer))
        return std::nullopt;
    return text_of(answer);
}

// Clang reads the file by the GNU rules, where a backslash escapes the next character even inside
// quotes, so a Linux name with a backslash or a quote would otherwise lose it. On Windows clang
// reads it by Windows's rules; there a name has no quote, and no backslash once written with "/",
// so the escapes change nothing.
Result<std::string> write_response_file(const Path& file, const std::vector<Path>& files) {
    std::string text;
    for (const Path& listed : files) {
        const std::string path = generic_text_of(listed);
        // Backslashes must be doubled before quotes are escaped. A name a"b becomes a\"b; in the
        // other order the backslash just added would be doubled and the quote would end the word.
        text += fmt::format("\"{}\"\n", replace_all(replace_all(path, "\\", "\\\\"), "\"", "\\\""));
    }
    KS_TRY(write_text(file, text));
    return "@" + text_of(file);
}

std::optional<std::string> compiler_rt_lib(const ClangTool& tool) {
    // Asks for compiler-rt first and, if that file does not exist, for the library that this clang
    // uses by default.
    return ask_for_file(tool, {"--rtlib=compiler-rt", "-print-libgcc-file-name"}).or_else([&] {
        return ask_for_file(tool, {"-print-libgcc-file-name"});
    });
}

Words table_flags(Target target) {
    Words flags = {"-O1", "-g", "-Wno-everything", "-fno-strict-aliasing"};
    // Lets x86-64 code use the 16-byte compare-and-exchange instruction.
    if (target != Target::macos)
        flags.emplace_back("-mcx16");
    if (target != Target::windows)
        flags.insert(flags.end(), {"-fPIC", "-D__declspec(x)="});
    return flags;
}

Words freestanding_flags(const Path& repo, Target target) {
    return compile::freestanding_include_flags(repo / "runtime/freestanding", target);
}

Words install_name_args(std::string_view library) {
    // Each `-Xlinker` passes on just one word, so the option and its value need one each.
    return {"-Xlinker", "-install_name", "-Xlinker", fmt::format("@rpath/{}", library)};
}

}  // namespace ks::link
