/*
 * Turns the arguments of the setup command into an Options value, and words the usage and help
 * texts. parse_options looks each argument up in option_rows, where a row either points to a flag
 * or holds the function that takes the option's value. A bad value ends the parsing at once, while
 * unknown arguments are gathered and reported together at the end.
 */
#include "setup/options.h"

#include <algorithm>

#include "base/text.h"
#include "util/py.h"
#include "util/target.h"

namespace ks::setup {
namespace {

Result<Step> parse_step(std::string_view name) {
    if (const auto step = step_named(name))
        return *step;
    return fail("invalid choice: {} (choose from '{}')", py::repr_str(name),
                fmt::join(step_names, "', '"));
}

// One spelling for one folder, so that the state file recognises it from anywhere.
template <std::optional<Path> Options::* field>
Result<> set_folder(Options& options, std::string_view value) {
    if (value.empty())
        return fail("expected a folder");
    // A relative name counts from the current folder. weakly_canonical resolves links in the part
    // of the path that exists and accepts the rest, so a folder that does not exist is no error
    // here.
    std::error_code error;
    const Path path = std::filesystem::weakly_canonical(
        std::filesystem::absolute(path_of(value), error) / "", error);
    if (error)
        return fail("{}: {}", value, error.message());
    // A path that still ends in a separator has no file name, and its parent is the same folder
    // without the separator: "/a/b/" becomes "/a/b". The root is its own parent and stays as it
    // is.
    options.*field = path.has_filename() ? path : path.parent_path();
    return {};
}

Result<> set_jobs(Options& options, std::string_view value) {
    options.jobs = parse_integer<unsigned>(value);
    if (!options.jobs)
        return fail("invalid int value: {}", py::repr_str(value));
    return {};
}

// Adds to what earlier uses of the option named: "--only tables,lift --only link" selects three
// steps. The set drops repeats, and the order of the names has no effect.
Result<> add_only(Options& options, std::string_view names) {
    for (const std::string_view name : split(names, ','))
        options.only.insert(KS_TRY(parse_step(name)));
    return {};
}

// When the option is repeated, the last one counts.
Result<> set_from(Options& options, std::string_view name) {
    options.from = KS_TRY(parse_step(name));
    return {};
}

// The tool builds for the system that it runs on, so the option can only confirm that.
Result<> check_toolchain(Options&, std::string_view system) {
    const std::string_view own = util::target_name(util::own_target());
    if (system != own)
        return fail("invalid choice: {} (choose from '{}')", py::repr_str(system), own);
    return {};
}

// A row sets either take_value or flag. parse_options tests flag first and otherwise calls
// take_value without a check, so a row with neither would call a null pointer.
struct OptionRow {
    std::string_view name;
    Result<> (*take_value)(Options&, std::string_view) = nullptr;
    bool Options::* flag = nullptr;
};

// Names are compared whole, so a shortened "--mod" is unknown. An option added here needs its
// lines in usage_text and help_text too.
constexpr OptionRow option_rows[] = {
    {"--dump", set_folder<&Options::dump>},
    {"--mods", set_folder<&Options::mods>},
    {"--llvm", set_folder<&Options::llvm>},
    {"--repo", set_folder<&Options::repo>},
    {"--jobs", set_jobs},
    {"--only", add_only},
    {"--from", set_from},
    {"--toolchain", check_toolchain},
    {.name = "--accept-modified", .flag = &Options::accept_modified},
    {.name = "--move-dump", .flag = &Options::move_dump},
    {.name = "--status", .flag = &Options::status},
    {.name = "--registers-in-context", .flag = &Options::registers_in_context},
    {.name = "--help", .flag = &Options::help},
    {.name = "-h", .flag = &Options::help},
};

}  // namespace

// The index is cast straight to Step, so the enumerators must stand in the order of the step
// names.
std::optional<Step> step_named(std::string_view name) {
    const auto index = setup_step_index(name);
    return index ? std::optional(Step(*index)) : std::nullopt;
}

Result<Options> parse_options(const util::Arguments& arguments) {
    Options options;
    util::Arguments unknown;
    for (auto next = arguments.begin(); next != arguments.end();) {
        // The iterator moves on at once, so that below it already points at what may be this
        // option's value.
        const std::string& argument = *next++;
        // Splits at the first equals sign: "--mods=a=b" gives the name "--mods" and the value
        // "a=b". Without a sign, substr takes the whole argument and value stays empty, which
        // differs from the empty text that "--mods=" gives.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != argument.npos)
            value = argument.substr(equals + 1);

        const auto row = std::ranges::find(option_rows, name, &OptionRow::name);
        if (row == std::end(option_rows)) {
            // The word after an unknown option is looked up in its turn, so for "--foo bar" both
            // words are reported.
            unknown.push_back(argument);
        } else if (row->flag) {
            if (value)
                return fail("argument {}: ignored explicit argument {}", name,
                            py::repr_str(*value));
            options.*row->flag = true;
        } else {
            // A next argument that begins with two dashes counts as another option, so "--dump
            // --status" fails. Such a value can still be given after an equals sign.
            if (!value && (next == arguments.end() || next->starts_with("--")))
                return fail("argument {}: expected one argument", name);
            // The iterator advances only if the value was a separate argument.
            KS_TRY(about("argument " + name, row->take_value(options, value ? *value : *next++)));
        }
    }
    if (!unknown.empty())
        return fail("unrecognized arguments: {}", fmt::join(unknown, " "));
    // Tested after the loop, so that the order of the two options does not matter.
    if (options.from && !options.only.empty())
        return fail("argument --from: not allowed with argument --only");
    return options;
}

std::string usage_text() {
    // In a format string a doubled brace prints one brace, so the three around the system's name
    // are a printed brace and the placeholder.
    return fmt::format(
        R"(usage: ksbuild setup [-h] [--dump DUMP] [--accept-modified] [--move-dump] [--mods MODS]
                     [--only STEP | --from STEP] [--status] [--jobs JOBS] [--llvm LLVM]
                     [--repo REPO] [--toolchain {{{}}}] [--registers-in-context])",
        util::target_name(util::own_target()));
}

std::string help_text() {
    // Each option's help begins in one column, or on a line of its own after a longer option.
    constexpr std::size_t help_column = 23;
    const std::string toolchain =
        fmt::format("  --toolchain {{{}}}", util::target_name(util::own_target()));
    // At least two spaces must separate the option from its help. The text around the system's
    // name takes 16 characters, so a name of 5 just fits the column of 23, and one of 6 moves the
    // help to the next line.
    const std::string toolchain_help = toolchain.size() + 2 <= help_column
                                           ? fmt::format("{:{}}", toolchain, help_column)
                                           : fmt::format("{}\n{:{}}", toolchain, "", help_column);
    return fmt::format(R"(
Builds the game from its dump in nine steps: deps, verify, convert, mods, tables, lift, compile,
link, check. Steps that an earlier run finished are not repeated.

options:
  -h, --help           show this help message and exit
  --dump DUMP          the folder that holds exefs and romfs (default: that of the last run)
  --accept-modified    build a dump that is not known to be the supported version
  --move-dump          move the dump's files into targets instead of copying them
  --mods MODS          the mods folder (default: that of the last run, else mods)
  --only STEP          run only this step; may be repeated, or name several with commas
  --from STEP          run this step and all later ones again
  --status             show which steps are done, and run none
  --jobs JOBS          how many compilers run at once
  --llvm LLVM          the folder that holds bin/clang and bin/ld.lld
  --repo REPO          the Kestrel folder (default: the current folder)
{}the system that the tool runs on
  --registers-in-context
                       compile the lifted C as it stands, with the guest's registers in the
                       thread's context throughout (slower; for comparison and diagnosis))",
                       toolchain_help);
}

}  // namespace ks::setup
