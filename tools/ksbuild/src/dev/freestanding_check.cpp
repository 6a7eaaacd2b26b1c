/*
 * Compiles each source twice, with the default headers and with the freestanding flags, and
 * compares the two objects byte for byte. `check` fills a temporary folder with generated C unless
 * a folder is given, adds the probe and any tables to the list of jobs, and hands the jobs to
 * `parallel_map`. A job that fails to compile becomes a difference like one whose objects
 * disagree, while trouble in preparing the inputs ends the whole check with an error.
 */
#include "dev/freestanding_check.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "base/parallel.h"
#include "compile/flags.h"
#include "compile/toolchain.h"
#include "dev/random_words.h"
#include "link/clang_runs.h"

namespace ks::freestanding_check {
namespace {

using link::Words;
using util::Target;

constexpr std::size_t instructions_per_file = 1500;
// Limits what is said; `check` still returns all the differences.
constexpr std::size_t differences_said = 10;
constexpr std::size_t output_quoted = 1500;

struct FreeJob {
    Path source;
    Words flags;
};

// Those that can stand alone in a function: translated, and without a jump to a label.
std::vector<std::string> random_statements(const Options& options) {
    // The shares leave 30 words in a hundred as they were drawn. A start distance of 0 makes the
    // word the first of its function, and an end distance of 4 puts the end right behind it, so
    // jumps across both borders turn up.
    const lifter::WordMix mix = {
        .vector = 45, .load_store = 25, .to_start = {0, 0x40}, .to_end = {4, 0x100}};
    SplitMix64 random(options.seed);
    std::vector<std::string> statements;
    // Counts the words drawn, not the statements kept, so the result is usually shorter than
    // `options.words`.
    for (std::uint64_t i = 0; i < options.words; ++i) {
        std::string text = lifter::draw_word(random, mix).lift().text;
        if (!text.starts_with("UNIMPL") && !text.contains("goto "))
            statements.push_back(std::move(text));
    }
    return statements;
}

// `number` is the index of the first statement among all of them, so function names do not repeat
// from one file to the next. The callees are declared ahead of the functions because C needs a
// declaration before a call; the set drops repeated names and fixes their order. Its views point
// into the statements, which outlive it.
std::string source_of(std::span<const std::string> statements, std::size_t number) {
    std::set<std::string_view> callees;
    std::string functions;
    for (const std::string& statement : statements) {
        std::ranges::copy(called_names(statement), std::inserter(callees, callees.end()));
        functions += fmt::format("void w_{}(Ctx *c) {{ {} }}\n", number++, statement);
    }
    std::string text = "#include \"runtime.h\"\n#include \"rt_ext.h\"\n";
    for (const std::string_view name : callees)
        text += fmt::format("void {}(Ctx *c);\n", name);
    return text + functions;
}

Result<> generate_sources(const Options& options, const Path& folder, const util::LineSink& say) {
    const std::vector<std::string> statements = random_statements(options);
    KS_TRY(about(folder, make_folders(folder)));
    const std::size_t files = divide_up(statements.size(), instructions_per_file);
    for (std::size_t i = 0; i < files; ++i) {
        const std::size_t first = i * instructions_per_file;
        // With 3200 statements the third file starts at 3000 and takes the 200 that are left.
        const std::size_t count = std::min(instructions_per_file, statements.size() - first);
        const Path file = folder / fmt::format("w_{:04}.c", i);
        KS_TRY(about(file, write_text(file, source_of({&statements[first], count}, first))));
    }
    say(fmt::format("{} instructions lifted into {} files", statements.size(), files));
    return {};
}

// Its objects differ when the two sets of headers disagree about what lifted code shares with the
// C library.
std::string probe_source(Target target) {
    // The size and alignment of `jmp_buf` become constants in the object's data, so headers that
    // disagree about them give different bytes even where the code would come out alike.
    constexpr std::string_view common = R"(#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <math.h>
const unsigned long jmp_size = sizeof(jmp_buf), jmp_align = _Alignof(jmp_buf);
)";
    // The form that a header gives to `setjmp` and `fabsf` shows in the code of these two
    // functions.
    constexpr std::string_view windows = R"(int jump(jmp_buf b) { return setjmp(b); }
float mag(float x) { return fabsf(x); }
)";
    // Headers without this structure or member make the probe fail to compile, which is reported
    // as a difference too.
    constexpr std::string_view others =
        "const unsigned long tag_mask = "
        "__builtin_offsetof(struct __jmp_buf_tag, __mask_was_saved);\n";
    return fmt::format("{}{}", common, target == Target::windows ? windows : others);
}

Result<std::vector<FreeJob>> list_jobs(const Options& options, const Path& gen, const Path& probe) {
    const Path runtime = options.repo / "runtime";
    std::vector<FreeJob> jobs;

    Words flags = compile::lifted_flags(options.tool.target);
    // Placed first, so that an optimisation level among the lifted flags would win: clang obeys
    // the last one given.
    flags.insert(flags.begin(), "-O2");
    flags.insert(flags.end(), {"-I", text_of(runtime), "-I", text_of(gen)});
    // Headers in the folder get no job of their own; the lifted files reach them through the -I
    // above.
    for (const std::string& name : KS_TRY(about(gen, list_folder(gen)))) {
        if (Path(name).extension() == ".c")
            jobs.push_back({gen / path_of(name), flags});
    }

    if (const std::optional<Path>& tables = options.tables) {
        // Debug information names the headers, so with it the objects could never be equal.
        flags = link::table_flags(options.tool.target);
        // -g0 has to follow the table flags, since the last -g option decides.
        flags.insert(flags.end(), {"-g0", "-I", text_of(runtime), "-I", text_of(*tables)});
        for (const Path& source :
             {*tables / "sdkdata.c", *tables / "sdklift_gen.c", runtime / "ks_tables.c"})
            jobs.push_back({source, flags});
    }
    // Added on each run, so the list is never empty and the clamp in `check` has an upper bound of
    // at least 1.
    jobs.push_back({probe, {"-O2"}});
    return jobs;
}

// Gives the bytes of the object, or on a failed compile the end of the compiler's output as the
// error.
Result<Bytes> compile_one_way(const FreeJob& job, const compile::ClangTool& tool,
                              const Words& header_flags, const Path& object) {
    Command command = link::clang_command(tool);
    if (tool.target == Target::windows)
        command.add("-mno-incremental-linker-compatible");  // or the object holds the time
    command.add("-c").add_all(job.flags).add_all(header_flags).add(job.source, "-o", object);

    // Clang does not create the folder of its output file.
    KS_TRY(about(object.parent_path(), make_folders(object.parent_path())));
    if (const RunOutput run = run_captured(command); !run.ok())
        return Failure(compile::tail_chars(run.text, output_quoted));
    return about(object, read_file(object));
}

// Both compiles get the same source path and job flags, so the header flags are the difference
// between them. The objects share a file name and are kept apart by the folders `sys` and `free`.
// If the first compile fails the second is not started, and the error says which headers were in
// use.
Result<> compile_both_ways(const FreeJob& job, const Options& options, const Path& folder) {
    const auto object_of = [&](const std::string& way, const Words& header_flags) {
        const Path object = folder / way / fmt::format("{}.o", job.source.filename());
        return about(way + " headers", compile_one_way(job, options.tool, header_flags, object));
    };
    const Bytes hosted = KS_TRY(object_of("sys", {}));
    if (hosted !=
        KS_TRY(object_of("free", link::freestanding_flags(options.repo, options.tool.target))))
        return fail("objects differ");
    return {};
}

// `isalnum` is undefined for negative values, which a plain char can hold, hence the cast.
bool continues_a_name(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

// The members of `Options` start with their defaults, and those are handed to `number_option`
// along with the option's name.
Result<Options> parse(const util::Arguments& arguments) {
    if (!util::are_option_pairs(arguments, {"--words", "--seed", "--clang", "--gen", "--tables",
                                            "--target", "--jobs", "--repo"})) {
        return fail(
            "usage: check-freestanding [--words N] [--seed S] [--clang <c>] [--gen <dir>] "
            "[--tables <dir>] [--target windows] [--jobs N] [--repo <dir>]");
    }
    Options options;
    options.repo = KS_TRY(util::repo_arg(arguments));
    // The repo has to be known first, as the search for clang starts from it. That search runs
    // even when --clang is given, because the argument of `value_or` is evaluated either way.
    options.tool.clang =
        util::option_value(arguments, "--clang").value_or(compile::find_clang(options.repo));
    options.tool.target = KS_TRY(util::parse_target(arguments));
    options.words = KS_TRY(util::number_option(arguments, "--words", options.words));
    options.seed = KS_TRY(util::number_option(arguments, "--seed", options.seed));
    options.jobs = KS_TRY(util::number_option(arguments, "--jobs", options.jobs));
    if (const auto gen = util::option_value(arguments, "--gen"))
        options.gen = path_of(*gen);
    if (const auto tables = util::option_value(arguments, "--tables"))
        options.tables = path_of(*tables);
    return options;
}

Result<std::vector<Difference>> check(const Options& options, const util::LineSink& say) {
    // Holds the sources and objects, so it has to live until the last job is done.
    const TempFolder work = KS_TRY(TempFolder::create("ksfree_"));
    const Path gen = options.gen.value_or(work / "gen"), probe = work / "probe.c";
    if (!options.gen)
        KS_TRY(generate_sources(options, gen, say));
    KS_TRY(about(probe, write_text(probe, probe_source(options.tool.target))));
    const std::vector<FreeJob> jobs = KS_TRY(list_jobs(options, gen, probe));

    // Each job has a folder of its own, since a given file may be named like the probe or a table.
    const unsigned workers = std::clamp<std::uint64_t>(options.jobs, 1, jobs.size());
    const std::vector<Result<>> outcomes = parallel_map(jobs.size(), workers, [&](std::size_t i) {
        return compile_both_ways(jobs[i], options, work / std::to_string(i));
    });

    std::vector<Difference> differences;
    // Outcomes are read by job index, so the report does not depend on which job finished first.
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (outcomes[i])
            continue;
        differences.push_back({text_of(jobs[i].source.filename()), outcomes[i].error()});
        // The difference is already in the list, so the tenth is still said and the eleventh is
        // not.
        if (differences.size() <= differences_said)
            say(fmt::format("  {}: {}", differences.back().name, differences.back().message));
    }
    say(fmt::format("freestanding: {} files compiled both ways, {} differ", jobs.size(),
                    differences.size()));
    return differences;
}

// In "f_71ab(c); rf_12(c); f_3 = 1;" this finds just f_71ab: the second is the tail of a longer
// name and the third is not followed by a parenthesis. A name called twice is listed twice. The
// results are views into `text`, which the caller has to keep.
std::vector<std::string_view> called_names(std::string_view text) {
    constexpr std::string_view prefix = "f_";
    std::vector<std::string_view> names;
    for (std::size_t at = text.find(prefix); at != text.npos; at = text.find(prefix, at + 1)) {
        const std::size_t digits = at + prefix.size();
        const std::size_t end = text.find_first_not_of("0123456789abcdef", digits);
        const bool starts_a_name = at == 0 || !continues_a_name(text[at - 1]);
        // The test against npos must come before the look at `text[end]`, since the digits may run
        // to the end of the text.
        if (starts_a_name && end != digits && end != text.npos && text[end] == '(')
            names.push_back(text.substr(at, end - at));
    }
    return names;
}

}  // namespace ks::freestanding_check
