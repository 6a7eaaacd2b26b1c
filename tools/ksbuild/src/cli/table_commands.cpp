/*
 * Reads images for the host's tables: one command hands a folder to tables::run, the other parses
 * an SDK module and prints the nvn procs found in it.
 */
#include "cli/table_commands.h"

#include "sdklift/nvn_procs.h"
#include "tables/tables.h"
#include "util/console.h"

namespace ks::cli {

Outcome tables_command(const Invocation& call) {
    if (call.arguments.size() != 1)
        return usage();
    KS_TRY(tables::run(path_of(call.arguments[0]), call.program, util::print_line));
    return success;
}

Outcome nvn_procs_command(const Invocation& call) {
    // A first word that ends in .elf is the module to read and is taken off the list; the rest
    // select what is listed. Thus "my.elf foo" reads my.elf for foo, and "foo" alone reads the
    // repo's sdk.elf.
    util::Arguments names = util::positional_words(call.all);
    Path path;
    if (!names.empty() && names.front().ends_with(".elf")) {
        path = path_of(names.front());
        names.erase(names.begin());
    } else {
        path = KS_TRY(util::repo_arg(call.all)) / "targets/exefs/sdk.elf";
    }

    const Bytes file = KS_TRY(about(path, read_file(path)));
    const elf::Module sdk = KS_TRY(about(path, elf::Module::parse(file)));
    KS_TRY(util::print_report(nvn_procs::listing_lines(KS_TRY(nvn_procs::run(sdk)), names)));
    return success;
}

}  // namespace ks::cli
