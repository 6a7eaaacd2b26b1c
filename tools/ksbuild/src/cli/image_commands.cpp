/*
 * Commands that turn a single file into a printed digest, an ELF file, or a generated NSO. They
 * check or parse their arguments first, then let KS_TRY pass the first failure to the caller, so
 * success is returned only after the last step.
 */
#include "cli/image_commands.h"

#include "base/hash.h"
#include "compile/toolchain.h"
#include "dev/fake_nso.h"
#include "image/nso.h"
#include "util/console.h"

namespace ks::cli {

Outcome sha256_command(const Invocation& call) {
    if (call.arguments.size() != 1)
        return usage();
    const std::string& path = call.arguments[0];
    util::print_line(KS_TRY(about(path, sha256_file(path_of(path)))));
    return success;
}

Outcome nso2elf_command(const Invocation& call) {
    if (call.arguments.size() != 2)
        return usage();
    const std::string& input = call.arguments[0];
    const std::string& output = call.arguments[1];

    // The input is fully converted before the output path is touched, so a file that cannot be
    // read or converted leaves an earlier output as it was.
    const nso::Converted converted =
        KS_TRY(nso::nso2elf(KS_TRY(about(input, read_file(path_of(input))))));
    for (const std::string& line : converted.log)
        util::print_line(line);
    KS_TRY(write_file(path_of(output), converted.elf));
    util::print_line(fmt::format("wrote {} {}", output, converted.elf.size()));
    return success;
}

Outcome fake_nso_command(const Invocation& call) {
    const fake::Options options = KS_TRY(fake::parse(call.arguments));
    const Path repo = KS_TRY(util::repo_arg(call.arguments));
    util::print_line(
        KS_TRY(fake::fake_nso(fake::source_folder(repo), compile::find_clang(repo), options)));
    return success;
}

}  // namespace ks::cli
