/*
 * Hands the handler tables of this folder to the core's registry. Tables registered outright are
 * bound directly, while fallback tables only fill imports that nobody has bound by then, so the
 * fallbacks come after the outright ones in nnmisc_install. The hooks that sdk_basic_install
 * receives are kept in a single global, which the other files read through hooks().
 */
#include "services/app/app.h"

#include <algorithm>

#include "base/env.h"
#include "core/import_table.h"
#include "core/registry.h"
#include "core/trace.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

// Until sdk_basic_install runs, this holds the defaults of Hooks, such as a focused window and an
// empty language setting.
constinit Hooks installed_hooks;

constexpr host_handler_entry boost_handlers[] = {{"nn::oe::SetCpuBoostMode", does_nothing}};

void install_fallbacks(std::span<const core::HandlerTable> tables) {
    std::size_t installed = 0, offered = 0;
    for (const core::HandlerTable table : tables) {
        offered += table.size();
        // Counted before the table is registered, because afterwards the lookup would find the
        // rows just added and the count would come out too low.
        installed += std::ranges::count_if(table, [](const host_handler_entry& row) {
            return core::import_stub_address(row.name) != 0 &&
                   !core::import_handler_lookup(row.name);
        });
        core::register_fallback_handlers(table);
    }
    core::trace_printf(
        "nnmisc: %d of %d functions installed (the rest are provided elsewhere or not imported)\n",
        installed, offered);
}

void write_unbound_imports(const Path& path) {
    std::string names;
    for (const core::Import* import : core::import_table().imports()) {
        // An import without a handler function is what counts as unbound; the file gets one name
        // on each line.
        if (!import->handler.function)
            names += core::string_printf("%s\n", import->name);
    }
    if (const Result<> written = write_text(path, names); !written)
        core::buffered_printf("KS_DUMP_UNREG: %s: %s\n", path, written.error());
}

}  // namespace

const Hooks& hooks() { return installed_hooks; }

void sdk_basic_install(const Hooks& hooks) {
    installed_hooks = hooks;
    core::register_handlers(value_handlers());
    core::register_handlers(binary_file_handlers());
    core::register_handlers(operation_handlers());
}

void sdk_misc_install() {
    core::register_handlers(program_switch_handlers());
    core::register_handlers(nfp_handlers());
    core::register_handlers(stand_in_handlers());
}

void nnmisc_install(std::initializer_list<core::HandlerTable> further_fallbacks) {
    core::register_handlers(notification_handlers());
    core::register_handlers(language_handlers());

    std::vector<core::HandlerTable> fallbacks = {
        c_wrapper_handlers(),     error_handlers(),       exit_section_handlers(), boost_handlers,
        language_code_handlers(), play_report_handlers(), digest_handlers(),
    };
    // Appended last, so a function named both here and above goes to this folder's handler.
    fallbacks.insert(fallbacks.end(), further_fallbacks);
    install_fallbacks(fallbacks);
    // Comes after every registration of this function, so that imports bound above are not listed
    // as unbound.
    if (const auto path = env::path("KS_DUMP_UNREG"))
        write_unbound_imports(*path);
}

}  // namespace ks::app
