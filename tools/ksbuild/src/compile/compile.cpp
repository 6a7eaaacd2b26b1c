/*
 * Brings the objects up to date with the lifted C. run() settles folders and flags, drops outputs
 * without a source, and digests the shared inputs; Stamps then picks the files to compile. Worker
 * threads compile these, largest first, and gather results in Findings under one mutex. Stamps are
 * saved along the way, so an interrupted run keeps much of its work. A failed file does not stop
 * the others: the failures are reported together at the end and make the run fail.
 */
#include "compile/compile.h"

#include <algorithm>
#include <mutex>

#include "base/parallel.h"
#include "compile/configuration.h"
#include "compile/fallback.h"
#include "compile/image_reader.h"
#include "compile/stamps.h"
#include "compile/toolchain.h"
#include "util/build_dirs.h"
#include "util/stopwatch.h"

namespace ks::compile {
namespace {

constexpr std::size_t files_between_checkpoints = 25;
constexpr double slow_seconds = 120;
// The console gets the last 1500 characters of at most five failures; the report file gets the
// last 4000 of each.
constexpr std::size_t failures_said = 5;
constexpr std::size_t output_said = 1500;
constexpr std::size_t output_reported = 4000;

using Names = std::vector<std::string>;

struct FailedFile {
    std::string name, output;
};

// In the order of arrival.
struct Findings {
    std::size_t compiled = 0;
    std::vector<FailedFile> failed;
    std::vector<std::string> slow_lines;
};

// The image that the lift read bounds computed jumps; without one they keep every target.
void take_image(CompileSettings& settings, const Path& image, const util::LineSink& say) {
    // An image that is absent passes in silence, since it is optional; one that exists but cannot
    // be read is announced. In both cases read_image stays empty, which compile_with_fallback and
    // config_digest take to mean no bounds.
    if (Result<ImageBytes> bytes = image_bytes(image); bytes) {
        settings.read_image = std::move(bytes->read);
        settings.image_digest = std::move(bytes->digest);
    } else if (file_state(image)) {
        say(fmt::format("{}; computed jumps keep every target", bytes.error()));
    }
}

Result<CompileSettings> prepare(const Path& repo, const ClangTool& tool, const Options& options,
                                const util::LineSink& say) {
    // The paths below go through "scripts/..", which resolves on POSIX systems only if the folder
    // scripts exists.
    KS_TRY(about("scripts", make_folders(repo / "scripts")));
    const Path root = repo / "scripts/..";
    const IncludeFolders folders = {
        .freestanding = root / "runtime/freestanding",
        .runtime = root / "runtime",
        .gen = util::BuildDirs(root, options.program).build / "gen_eh",
    };
    CompileSettings settings = {
        .tool = tool,
        .folders = folders,
        .objects = util::BuildDirs(repo, options.program).build / "obj",
        .flags = run_flags(tool.target, folders, say),
        .time_limit = options.time_limit,
        .register_locals = options.register_locals,
    };
    // With the registers in the context the compiler is given the lifted C as it stands.
    if (options.register_locals)
        take_image(settings, util::BuildDirs(repo, options.program).targets / "exefs/main.elf",
                   say);
    // Needed before remove_stale_outputs lists the folder, which on a first run is not there yet.
    KS_TRY(make_folders(settings.objects));
    return settings;
}

// remove_stale_outputs looks names up here by binary search, so the list must be in byte order.
// Filtering keeps the order that list_folder gives.
Result<Names> list_c_files(const Path& gen) {
    Names names = KS_TRY(about(gen, list_folder(gen)));
    std::erase_if(names, [](const std::string& name) { return !name.ends_with(".c"); });
    return names;
}

Result<> remove_stale_outputs(const Path& objects, const Names& c_files,
                              const util::LineSink& say) {
    for (const std::string& name : KS_TRY(list_folder(objects))) {
        const bool is_output = name.ends_with(object_ending) || name.ends_with(optnone_ending);
        // The name is cut at its first dot, so the object and the optnone header of one source
        // lead to the same C file: whatever begins with "a." is checked against "a.c".
        if (is_output &&
            !std::ranges::binary_search(c_files, name.substr(0, name.find('.')) + ".c")) {
            (void)remove_file(objects / path_of(name));
            say(fmt::format("removed {} (its C file is gone)", name));
        }
    }
    return {};
}

// So that no long compile is left to run alone at the end.
Names largest_first(const CompileSettings& settings, Names names) {
    std::map<std::string, std::uint64_t> sizes;
    for (const std::string& name : names)
        sizes[name] = file_state(settings.source(name)).value_or(FileState{}).size;
    // The sizes are swapped between the two sides and the names are not, so larger files come
    // first and equal ones go by name. With a at 900 bytes and b at 300, (300, a) < (900, b) holds
    // and a precedes b.
    std::ranges::sort(names, [&](const std::string& a, const std::string& b) {
        return std::tie(sizes[b], a) < std::tie(sizes[a], b);
    });
    return names;
}

// Compiles the list on up to `jobs` threads. Only the bookkeeping is serialised; the compilers
// themselves run outside the lock.
Findings compile_parallel(const CompileSettings& settings, const Names& list, unsigned jobs,
                          Stamps& stamps, const util::Stopwatch& clock, const util::LineSink& say) {
    Findings findings;
    std::mutex collecting;  // guards findings, stamps and say
    parallel_for(list.size(), jobs, [&](std::size_t index) {
        const std::string& name = list[index];
        const auto [run, note] = compile_with_fallback(settings, name);
        // Also outside the lock, so make_stamp must tolerate another thread being in record or
        // save.
        Stamp stamp = stamps.make_stamp(name);

        const std::scoped_lock lock(collecting);
        // Counted under the lock, so the progress numbers come out in order and one thread alone
        // sees the final count.
        const std::size_t done = ++findings.compiled;
        // A failed file gets no new stamp, so nothing marks it as done.
        if (run.ok())
            stamps.record(name, std::move(stamp));
        else
            findings.failed.push_back({name, run.text});
        if (!note.empty() || run.secs > slow_seconds)
            findings.slow_lines.push_back(
                fmt::format("{:<12} {:>6.0f}s  {}", name, run.secs, note));
        // Saves after every 25th file, after the last and after each failure. A list of 30 without
        // failures saves at 25 and at 30.
        if (!run.ok() || done % files_between_checkpoints == 0 || done == list.size()) {
            stamps.save();
            say(fmt::format("[{}/{}] {:.0f}s{}", done, list.size(), clock.seconds(),
                            run.ok() ? "" : "  FAILED " + name));
        }
    });
    return findings;
}

// Writes _report.txt and a shorter account to the console. A report file that cannot be written is
// ignored, as it must not decide whether the build succeeded.
void report(const CompileSettings& settings, const Findings& findings, std::size_t up_to_date,
            double seconds, const util::LineSink& say) {
    const auto& [compiled, failed, slow_lines] = findings;
    const Path file = settings.objects / "_report.txt";
    std::string text = fmt::format("compiled {} files in {:.0f}s ({} up to date), {} failed\n",
                                   compiled, seconds, up_to_date, failed.size());
    for (const std::string& line : slow_lines)
        text += line + '\n';
    for (const auto& [name, output] : failed)
        text += fmt::format("\n==== {}\n{}\n", name, tail_chars(output, output_reported));
    (void)write_text(file, text);

    say(fmt::format(
        "compiled {} files in {:.0f}s ({} up to date; TOOLCHAIN={}); {} failed; {} slow/fallback "
        "(see {})",
        compiled, seconds, up_to_date, util::target_name(settings.tool.target), failed.size(),
        slow_lines.size(), file));
    for (const auto& [name, output] :
         std::span(failed).first(std::min(failed.size(), failures_said)))
        say(fmt::format("==== {}\n{}", name, tail_chars(output, output_said)));
}

}  // namespace

Result<> run(const Path& repo, const ClangTool& tool, const Options& options,
             const util::LineSink& say) {
    const CompileSettings settings = KS_TRY(prepare(repo, tool, options, say));
    // Zero jobs would leave no worker, so it counts as one.
    const unsigned jobs = std::max(options.jobs, 1u);
    const util::Stopwatch clock;

    const Names c_files = KS_TRY(list_c_files(settings.folders.gen));
    KS_TRY(remove_stale_outputs(settings.objects, c_files, say));
    // The digest must exist before Stamps, which is constructed with it. It covers all C files
    // rather than the outdated ones, since it helps decide which are outdated.
    const Configuration configuration = KS_TRY(config_digest(settings, c_files));
    Stamps stamps(settings, configuration.digest, say);
    const Names list = largest_first(settings, stamps.take_outdated(c_files, jobs));
    const std::size_t up_to_date = c_files.size() - list.size();
    say(fmt::format(
        "{} of {} C files to compile ({} up to date; headers: {}; {} prototype(s) removed or "
        "changed in funcs.h) after {:.1f}s",
        list.size(), c_files.size(), up_to_date, fmt::join(configuration.headers, " "),
        stamps.changed_prototype_count(), clock.seconds()));

    const Findings findings = compile_parallel(settings, list, jobs, stamps, clock, say);
    // With nothing to compile the loop never reaches a save, so this one stores what Stamps holds.
    stamps.save();
    // After a failure the new prototypes are not accepted, because some file may not have been
    // compiled against them yet.
    if (findings.failed.empty())
        stamps.accept_prototypes();

    report(settings, findings, up_to_date, clock.seconds(), say);
    if (!findings.failed.empty())
        return fail("{} C file(s) did not compile", findings.failed.size());
    return {};
}

}  // namespace ks::compile
