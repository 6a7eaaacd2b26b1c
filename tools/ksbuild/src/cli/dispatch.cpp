#include "cli/dispatch.h"

#include <algorithm>

#include "base/text.h"
#include "cli/dev_commands.h"
#include "cli/image_commands.h"
#include "cli/lift_commands.h"
#include "cli/mods_commands.h"
#include "cli/native_commands.h"
#include "cli/table_commands.h"
#include "setup/setup.h"
#include "util/console.h"

namespace ks::cli {
namespace {

struct CommandRow {
    std::string_view name;
    Outcome (*run)(const Invocation&);
};

Outcome setup_command(const Invocation& call) { return setup::run(call.arguments, call.program); }

constexpr CommandRow commands[] = {
    {"lift", lift_command},
    {"link", link_command},
    {"setup", setup_command},
    {"tables", tables_command},
    {"sha256", sha256_command},
    {"nso2elf", nso2elf_command},
    {"compile", compile_command},
    {"runtime", runtime_command},
    {"fake-nso", fake_nso_command},
    {"mods-tree", mods_tree_command},
    {"nvn-procs", nvn_procs_command},
    {"lift-words", lift_words_command},
    {"mods-apply", mods_apply_command},
    {"smoke", smoke_command},
    {"lprof", lprof_command},
    {"fps-census", fps_census_command},
    {"check-freestanding", check_freestanding_command},
};

}  // namespace

Result<Invocation> parse_invocation(util::Arguments arguments) {
    Invocation call;
    if (const auto option = std::ranges::find(arguments, "--program"); option != arguments.end()) {
        const auto number =
            parse_integer<std::uint32_t>(util::option_value(arguments, "--program").value_or(""));
        if (!number)
            return fail("--program needs a number");
        call.program = *number;
        arguments.erase(option, option + 2);
    }
    if (arguments.empty())
        return usage();
    call.arguments.assign(arguments.begin() + 1, arguments.end());
    call.all = std::move(arguments);
    return call;
}

Outcome run(util::Arguments arguments) {
    const Invocation call = KS_TRY(parse_invocation(std::move(arguments)));
    const auto command = std::ranges::find(commands, call.all.front(), &CommandRow::name);
    if (command == std::end(commands))
        return usage();
    const int status = KS_TRY(command->run(call));
    KS_TRY(util::flush_output());
    return status;
}

}  // namespace ks::cli
