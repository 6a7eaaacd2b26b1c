/*
 * Lists the mods of a folder or patches an input file with them. Both commands take their paths
 * from the positional words and their settings from settings_of. Faults in the mods are printed by
 * report_mods_error and become exit code 1, while other failures travel back through KS_TRY.
 */
#include "cli/mods_commands.h"

#include "base/config_folder.h"
#include "mods/apply.h"
#include "mods/report.h"
#include "util/console.h"

namespace ks::cli {
namespace {

// The first --ini= wins, so "--ini=a.ini" reads a.ini. Only without one is the repo argument
// looked at, to find mods.ini in its config folder.
Result<ModSettings> settings_of(const Invocation& call) {
    constexpr std::string_view option = "--ini=";
    for (const std::string& argument : call.arguments) {
        if (argument.starts_with(option))
            return read_settings(path_of(argument.substr(option.size())));
    }
    return read_settings(config_folder(KS_TRY(util::repo_arg(call.all))) / "mods.ini");
}

// A fault of the mods is not the tool's, and does not carry its name.
int report_mods_error(std::string_view error) {
    util::write_error(fmt::format("error: {}\n", error));
    return 1;
}

}  // namespace

Outcome mods_tree_command(const Invocation& call) {
    const util::Arguments words = util::positional_words(call.all);
    if (words.empty())
        return usage();
    // With the mods folder as the only word, print_tree gets no main path.
    const auto main = words.size() > 1 ? std::optional<Path>(path_of(words[1])) : std::nullopt;
    const auto lines = pchtxt::print_tree(path_of(words[0]), main, KS_TRY(settings_of(call)));
    if (!lines)
        return report_mods_error(lines.error());
    KS_TRY(util::print_report(lines));
    return success;
}

Outcome mods_apply_command(const Invocation& call) {
    const util::Arguments words = util::positional_words(call.all);
    if (words.size() != 4)
        return usage();
    const Path mods_folder = path_of(words[0]), main = path_of(words[1]), input = path_of(words[2]),
               output = path_of(words[3]);

    const auto patches = pchtxt::collect_mods(mods_folder, main, KS_TRY(settings_of(call)));
    if (!patches)
        return report_mods_error(patches.error());
    // The patches go into a copy in memory that is written only when they have succeeded, so a
    // failure leaves the output untouched.
    Bytes file = KS_TRY(read_file(input));
    const Result<std::size_t> patched = pchtxt::apply_mods(file, *patches, util::print_line);
    if (!patched)
        return report_mods_error(patched.error());
    KS_TRY(write_file(output, file));
    util::print_line(fmt::format("{} bytes patched -> {}", *patched, output));
    return success;
}

}  // namespace ks::cli
