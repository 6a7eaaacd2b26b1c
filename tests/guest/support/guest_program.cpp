/*
 * Turns source files into a lifted program and runs it in the host, keeping each build for later
 * tests. The constructor picks a folder by sources and flags, compares a fingerprint of the inputs
 * with the one stored there, and runs the dump and build scripts only when the two differ, under a
 * file lock. Each run then gets a folder of its own that links to or copies from the shared build.
 * The host's exit code, output and trace come back in a GuestRun, from which printed() picks out
 * the guest's own lines.
 */
#include "tests/guest/support/guest_program.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <vector>

#include "base/env.h"
#include "base/hash.h"
#include "base/text.h"

namespace ks::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view printf_mark = "     guest printf: ";
// The newline in front ties the match to the start of a line.
constexpr std::string_view main_ends = "\nnnMain returned.";

// How long after its own time limit a host that hangs is killed.
constexpr std::chrono::seconds grace{120};

Path cache_folder() { return build_folder() / "guest"; }

// The Windows build whose host runs the programs under wine in place of this build's, if any: the
// game library is then made for Windows by the same build tool.
std::optional<Path> windows_build() {
    return env::non_empty("KESTREL_GUEST_WINDOWS").transform([](const std::string& folder) {
        return Path(folder);
    });
}

// Twelve hex digits are 48 bits of the hash: short enough for a folder name, and enough to keep
// different programs apart.
std::string short_digest(std::string_view text) {
    return hex(sha256(bytes_of(text))).substr(0, 12);
}

void add_files(std::set<Path>& files, const Path& folder) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.insert(entry.path());
    }
}

// A set, since folders are listed in no fixed order: sorted paths give the same fingerprint each
// time, and a file found twice counts once. Headers are taken only from a source's own folder, not
// from folders below it.
std::set<Path> text_inputs(const std::vector<Path>& sources) {
    std::set<Path> files(sources.begin(), sources.end());
    for (const Path& source : sources) {
        for (const fs::directory_entry& entry : fs::directory_iterator(source.parent_path())) {
            if (entry.path().extension() == ".h")
                files.insert(entry.path());
        }
    }
    add_files(files, repository() / "sample/sdk");
    add_files(files, repository() / "games/orrin/lifter");
    for (const char* script : {"sample/make-dump", "scripts/make-workspace", "scripts/run-dump"})
        files.insert(repository() / script);
    return files;
}

// The programs are too large to read for every test: their times stand for their contents. The
// host's manifest covers the headers that lifted code includes.
std::string fingerprint(const std::vector<Path>& sources) {
    // The path stands beside the digest, so a renamed, added or removed file changes the
    // fingerprint too.
    std::string text;
    for (const Path& file : text_inputs(sources))
        text += fmt::format("{} {}\n", must(about(file, sha256_file(file))), file);
    std::set<Path> programs = {program("ksbuild"), program("sample-elf2nso")};
    add_files(programs, build_folder() / "prebuilt");
    if (const auto windows = windows_build())
        add_files(programs, *windows / "prebuilt");
    for (const Path& file : programs)
        text += fmt::format("{} {}\n", fs::last_write_time(file).time_since_epoch().count(), file);
    return text;
}

// Held until the file is closed.
File lock_exclusively(const Path& path) {
    File file = must(about(path, File::create(path)));
    must(about(path, file.lock()));
    return file;
}

// A folder that run-dump can run: links to the shared build, and a romfs of its own.
void lay_out_run(const Scratch& folder, const Path& work, const GuestOptions& options) {
    for (const char* name : {"build/run", "config", "targets/exefs"})
        must(make_folders(folder / name));
    // A copy, since the host looks for the config folder next to its true place.
    const bool for_windows = windows_build().has_value();
    const Path host = for_windows ? "kestrel-game.exe" : "kestrel-game";
    fs::copy_file(work / "build" / host, folder / "build" / host);
    const auto libraries = for_windows
                               ? std::vector<Path>{"ks_glslang.dll", "game.dll"}
                               : std::vector<Path>{"libkestrel.so", "libks_glslang.so", "game.so"};
    for (const Path& name : libraries)
        fs::create_symlink(work / "build" / name, folder / "build" / name);
    for (const fs::directory_entry& entry : fs::directory_iterator(work / "targets/exefs"))
        fs::create_symlink(entry.path(), folder / "targets/exefs" / entry.path().filename());
    // Copied rather than linked, because the loop below writes the caller's files into it and may
    // replace some.
    fs::copy(work / "targets/romfs", folder / "targets/romfs", fs::copy_options::recursive);
    for (const auto& [name, contents] : options.romfs)
        folder.write("targets/romfs" / name, contents);
    if (options.prepare)
        options.prepare(folder);
}

}  // namespace

Command project_script(const Path& name) {
    Command command{.program = (repository() / name).string(),
                    .environment = {{"KESTREL_BUILD", build_folder().string()}}};
    if (const auto windows = windows_build())
        command.environment["KESTREL_WINDOWS_BUILD"] = windows->string();
    return command;
}

bool runs_under_wine() { return windows_build().has_value(); }

bool GuestRun::returned() const { return code == 0 && output.contains(main_ends); }

std::string GuestRun::printed() const {
    std::string text;
    for (const std::string_view line : split_lines(trace)) {
        // The mark goes and the line's end comes back: "     guest printf: total 80000" gives
        // "total 80000\n".
        if (line.starts_with(printf_mark))
            text += replace_all(line, printf_mark, "") + '\n';
    }
    if (!returned())
        text += fmt::format("(nnMain did not return; exit code {})\n{}", code, output);
    return text;
}

GuestProgram::GuestProgram(const std::vector<Path>& sources, const std::string& cflags) {
    std::vector<Path> paths;
    // Joining an absolute path to the repository yields that path unchanged, which is how the file
    // written by from_text gets through.
    for (const Path& source : sources)
        paths.push_back(repository() / source);
    // Whatever makes a different build of the same sources belongs in here. Otherwise two variants
    // would share one folder and each would rebuild over the other.
    const std::string identity =
        short_digest(fmt::format("{} {}{}{}", fmt::join(paths, " "), cflags,
                                 registers_in_context() ? " registers in context" : "",
                                 windows_build() ? " for Windows" : ""));
    folder_ = cache_folder() / fmt::format("{}-{}", paths.at(0).stem(), identity);
    must(make_folders(folder_));

    // Taken before the build, so a source that is edited while the build runs no longer matches
    // next time and is built again.
    const std::string inputs = fingerprint(paths);
    const Path built_from = folder_ / "inputs.txt";
    // A second process that wants the same program waits here, then finds the inputs equal and
    // returns without building. The lock lies outside the dump folder, which is deleted below.
    const File lock = lock_exclusively(folder_ / "lock");
    if (read_text(built_from) == inputs)
        return;

    // Goes first and is written again last: if a step in between throws, no record is left and the
    // next constructor starts over instead of taking a half-made build for a finished one.
    fs::remove(built_from);
    fs::remove_all(dump_folder());
    Command make_dump = project_script("sample/make-dump").add(dump_folder());
    make_dump.add_all(paths).environment["CFLAGS"] = cflags;
    output_of(make_dump);
    Command build = project_script("scripts/run-dump").add("--build", dump_folder(), work_folder());
    if (registers_in_context())
        build.environment["KESTREL_SETUP_OPTIONS"] = "--registers-in-context";
    output_of(build);
    must(replace_text(built_from, inputs));
}

GuestProgram GuestProgram::from_text(const Path& file_name, std::string_view source,
                                     const std::string& cflags) {
    // The digest in the path keeps different texts with the same file name apart, while the same
    // text leads to the same path and so to the same build.
    const Path file = cache_folder() / "sources" / short_digest(source) / file_name;
    must(make_folders(file.parent_path()));
    must(replace_text(file, source));
    return GuestProgram({file}, cflags);
}

GuestRun GuestProgram::run(const GuestOptions& options) const {
    GuestRun run;
    // The folder belongs to the GuestRun, so tests can still read its files after the host has
    // ended.
    lay_out_run(run.folder, work_folder(), options);

    Command command = project_script("scripts/run-dump")
                          .add("--run", run.folder.path(), std::to_string(options.seconds));
    // The prefetch thread prints its line whenever it is done, perhaps amid what the guest prints.
    command.environment["KS_CODE_PREFETCH"] = "0";
    // After the settings above, so that a test can override any of them.
    for (const auto& [name, value] : options.environment)
        command.environment[name] = value;
    // The host should stop by itself at its own limit. With the default of 120 seconds, it is
    // killed only after 240.
    RunOutput ended = run_captured(command, std::chrono::seconds(options.seconds) + grace);

    run.output = std::move(ended.text);
    run.code = ended.code;
    // A host that stops before it writes a trace leaves this empty, and printed() then shows just
    // the exit code and output.
    run.trace = read_text(run.folder / "boot_trace.txt").value_or("");
    return run;
}

}  // namespace ks::test
