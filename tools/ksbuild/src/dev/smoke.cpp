#include "dev/smoke.h"

#include <algorithm>

#include "base/env.h"
#include "base/take.h"
#include "base/text.h"
#include "compile/compile.h"
#include "compile/toolchain.h"
#include "dev/smoke_workspace.h"
#include "lifter/lift.h"
#include "link/link.h"
#include "link/prebuilt.h"
#include "link/products.h"
#include "tables/tables.h"
#include "util/build_dirs.h"

namespace ks::smoke {
namespace {

using util::Target;

// Applies to the start of the game. `run_game` judges by the output, so a host that was still
// running can pass.
constexpr std::chrono::seconds run_limit{60};
constexpr std::size_t output_quoted = 3000;

// The host prints one line that begins with each when it has mapped the game's image.
constexpr std::string_view mapping_marks[] = {"host address table:", "image mapped at",
                                              "image protection:"};

bool is_mapping_line(std::string_view line) {
    return std::ranges::any_of(mapping_marks,
                               [&](std::string_view mark) { return line.starts_with(mark); });
}

// The dash keeps a message readable when just one of its two lists has entries.
std::string join_or_dash(const auto& names) {
    return names.empty() ? "-" : fmt::to_string(fmt::join(names, ", "));
}

// Its members are paths and settings fixed at construction, which is why the steps can be const:
// they leave their results in files. `say_` is a reference, so the sink must outlive the object.
class SmokeRun {
public:
    SmokeRun(const Path& root, compile::ClangTool tool, SmokeOptions options,
             GameFunctions functions, const util::LineSink& say)
        : root_(root),
          tool_(std::move(tool)),
          options_(std::move(options)),
          functions_(std::move(functions)),
          say_(say) {}

    Result<> build_and_run(const Path& repo) const {
        Bytes main_elf = KS_TRY(lay_out_workspace(repo, work_));
        KS_TRY(about("tables", tables::run(work_, 0, say_)));
        KS_TRY(complete_sdk_addresses(dirs_.gen / "nvn_sdk_addrs.h"));
        KS_TRY(about("lift", lift(std::move(main_elf))));
        KS_TRY(compile::run(work_, tool_, {}, say_));
        if (tool_.target != Target::linux)
            KS_TRY(compile_stand_ins());
        // Has to come before the link, which looks for the prebuilt runtime in the workspace.
        if (options_.prebuilt)
            KS_TRY(take_prebuilt());
        KS_TRY(copy_libraries());
        KS_TRY(link::run(work_, 0, tool_, say_));
        if (tool_.target == Target::linux)
            KS_TRY(check_symbols());
        return run_game();
    }

private:
    Result<> lift(Bytes main_elf) const {
        return lifter::eh::lift(KS_TRY(lifter::load_image(std::move(main_elf))),
                                dirs_.build / "gen_eh", say_);
    }

    // Only Linux loads a library whose symbols are not all defined.
    Result<> compile_stand_ins() const {
        // The source declares `Ctx` itself and so needs no header. The bodies are empty: the
        // functions are there to be found by the linker.
        std::string text = "typedef struct Ctx Ctx;\n";
        for (const std::string& name : functions_)
            text += fmt::format("void {}(Ctx *c) {{ (void)c; }}\n", name);
        const Path source = dirs_.build / "standin.c";
        KS_TRY(about(source, write_text(source, text)));
        const RunOutput run = run_captured(
            link::clang_command(tool_).add("-c", source, "-o", dirs_.build / "obj/zz_standin.obj"));
        if (!run.ok()) {
            return fail("the stand-ins of the game functions did not compile:\n{}",
                        compile::tail_chars(run.text, output_quoted));
        }
        return {};
    }

    // Asks what the link will ask, which would spend minutes on a host of its own if refused.
    Result<> take_prebuilt() const {
        KS_TRY(copy_tree(*options_.prebuilt, work_ / "prebuilt"));
        if (!link::read_prebuilt_manifest(work_, tool_.target, say_))
            return fail("the prebuilt runtime was not used");
        return {};
    }

    Result<> copy_libraries() const {
        for (const Path& library : options_.libraries) {
            // A path that ends in a slash has no file name, and ".." would lead the destination
            // out of the build folder.
            if (!library.has_filename() || library.filename() == "..")
                return fail("--lib {}: not a file", library);
            KS_TRY(about(library, copy_file_over(library, dirs_.build / library.filename())));
        }
        return {};
    }

    // `ldd -r` also carries out the relocations, and so reports missing functions and data as well
    // as missing libraries. In "undefined symbol: f_7100001234 (./lib.so)" the third word is the
    // name; it is let pass if it is one of the game functions. The sets and lists hold views into
    // the output, which stays alive until the message is made.
    Result<> check_symbols() const {
        const RunOutput run = run_captured({"ldd", {"-r", text_of(program_)}});
        std::set<std::string_view> unresolved;
        std::vector<std::string_view> missing_libraries;
        for (const std::string_view line : split_lines(run.text)) {
            const std::vector<std::string_view> words = split_words(line);
            // The library's name is the first word of such a line, which ldd indents; hence
            // `contains` and not `starts_with`.
            if (line.contains("=> not found"))
                missing_libraries.push_back(words.front());
            else if (line.starts_with("undefined symbol:") && words.size() > 2 &&
                     !functions_.contains(words[2]))
                unresolved.insert(words[2]);
        }
        if (!unresolved.empty() || !missing_libraries.empty()) {
            return fail("unresolved: {}; libraries not found: {}", join_or_dash(unresolved),
                        join_or_dash(missing_libraries));
        }
        // Tested last, so that a failure names the symbols or libraries when they are known and
        // quotes raw output otherwise.
        if (!run.ok())
            return fail("ldd: {}", trim(compile::tail_chars(run.text, output_quoted)));
        say_(fmt::format(
            "ldd -r: every symbol resolves (but the {} game functions a stand-in lacks)",
            functions_.size()));
        return {};
    }

    // The SDL drivers let the host run without a display or a sound device.
    Command game_command() const {
        Command command{
            .program = options_.wine.value_or(text_of(program_)),
            .environment = {{"SDL_VIDEO_DRIVER", "offscreen"},
                            {"SDL_AUDIO_DRIVER", "dummy"},
                            {"KS_ROMFS", text_of(root_ / "romfs")}},
            .folder = dirs_.build / "run",
        };
        // Under Wine the host becomes the first argument, so it must be added before the game's
        // ELF. "-all" turns off Wine's debug messages, which would mix with the captured output; a
        // WINEDEBUG that is already set is kept.
        if (options_.wine)
            command.add(program_).environment["WINEDEBUG"] =
                env::text("WINEDEBUG").value_or("-all");
        return command.add(dirs_.targets / "exefs/main.elf");
    }

    // What the host does once it has mapped the image, and how it ends, does not count.
    Result<> run_game() const {
        const Command command = game_command();
        // The folder has to exist before a process can be started in it.
        KS_TRY(about(command.folder, make_folders(command.folder)));
        const RunOutput run = run_captured(command, run_limit);
        std::vector<std::string_view> lines = split_lines(run.text);
        // Leaves the mapping lines alone, which are counted next and then passed on to `say_`.
        std::erase_if(lines, std::not_fn(is_mapping_line));
        // There are three marks, so fewer than three such lines means that the image was not
        // reported as mapped.
        if (lines.size() < std::size(mapping_marks)) {
            return fail("{} did not map the stand-in main:\n{}", program_.filename(),
                        compile::tail_chars(run.text, output_quoted));
        }
        std::ranges::for_each(lines, say_);
        say_("smoke: ok");
        return {};
    }

    // Members are initialised in the order of their declaration, and `work_`, `dirs_` and
    // `program_` are built from those above them, so the order matters.
    const Path root_;
    const compile::ClangTool tool_;
    const SmokeOptions options_;
    const GameFunctions functions_;
    const util::LineSink& say_;
    const Path work_ = root_ / "repo";
    const util::BuildDirs dirs_{work_, 0};
    const Path program_ = dirs_.build / link::products_of(tool_.target).program;
};

}  // namespace

// --repo and --target are accepted here but read by `run`. --lib adds to a list and so can be
// repeated.
Result<SmokeOptions> parse(const util::Arguments& arguments) {
    if (!util::are_option_pairs(arguments,
                                {"--lib", "--wine", "--prebuilt", "--repo", "--target"})) {
        return fail(
            "usage: smoke [--repo <dir>] [--prebuilt <dir>] [--lib <file>]... [--target windows] "
            "[--wine <program>]");
    }
    SmokeOptions options;
    // Steps over name and value together; the check above has to come first, or `i + 1` could lie
    // past the end.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string &option = arguments[i], &value = arguments[i + 1];
        if (option == "--lib")
            options.libraries.push_back(path_of(value));
        else if (option == "--wine")
            options.wine = value;
        else if (option == "--prebuilt")
            options.prebuilt = path_of(value);
    }
    return options;
}

Result<> run(const util::Arguments& arguments, const util::LineSink& say) {
    SmokeOptions options = KS_TRY(parse(arguments));
    const Target target = KS_TRY(util::parse_target(arguments));
    // A default for Windows alone; for another target Wine is used when --wine names it.
    if (target == Target::windows && !options.wine)
        options.wine = "wine";
    const Path repo = KS_TRY(util::repo_arg(arguments));
    // Read before the temporary folder is made, so a missing shim is reported before any building
    // starts.
    const Path shim = util::game_folder(repo) / "runtime/game_shim_eh.c";
    GameFunctions functions = game_functions(KS_TRY(about(shim, read_text(shim))));

    // Declared ahead of the `SmokeRun`, which works inside it and is gone by the end of the return
    // statement.
    const TempFolder root = KS_TRY(TempFolder::create("kssmoke_"));
    return SmokeRun(root.path(), {.clang = compile::find_clang(repo), .target = target},
                    std::move(options), std::move(functions), say)
        .build_and_run(repo);
}

// "OR3_FN void f_7100a0b0(Ctx *c);" gives f_7100a0b0, with or without the marker. The spacing has
// to match exactly, and a definition with a body is passed over because the closing text ends in a
// semicolon.
GameFunctions game_functions(std::string_view shim_source) {
    constexpr std::string_view marker = "OR3_FN ", opening = "void f_71", closing = "(Ctx *c);";
    GameFunctions names;
    for (std::string_view line : split_lines(shim_source)) {
        if (line.starts_with(marker))
            line.remove_prefix(marker.size());
        // `take` shortens the line as it reads. The loop holds its own copy of the view, so a line
        // that does not match can simply be left.
        if (take(line, opening.size()) != opening)
            continue;
        const std::string_view digits = take_run(line, "0123456789abcdef");
        if (!digits.empty() && line.starts_with(closing))
            names.insert(fmt::format("f_71{}", digits));
    }
    return names;
}

}  // namespace ks::smoke
