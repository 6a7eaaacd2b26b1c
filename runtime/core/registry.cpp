/*
 * Binds table rows to the game's imports, looks handlers up by name and gives host functions guest
 * addresses. The two register functions differ only in the rank they pass to bind. The lookups
 * build on each other: handler_lookup tries the bound handler and then the newest row, and
 * required_handler ends the host when both give null.
 */
#include "core/registry.h"

#include "core/dispatch.h"
#include "core/exit.h"
#include "core/hostfn_table.h"
#include "core/import_table.h"

namespace ks::core {

void register_handlers(HandlerTable table) {
    for (const host_handler_entry& row : table)
        import_table().bind(row, ImportTable::Rank::replacing);
}

void register_fallback_handlers(HandlerTable table) {
    for (const host_handler_entry& row : table)
        import_table().bind(row, ImportTable::Rank::fallback);
}

GuestFunction import_handler_lookup(std::string_view name) {
    const auto imports = import_table().named(name);
    return imports.empty() ? nullptr : imports.front()->handler.function;
}

GuestFunction handler_lookup(std::string_view name) {
    const GuestFunction bound = import_handler_lookup(name);
    return bound ? bound : import_table().newest_row(name);
}

GuestFunction required_handler(std::string_view name) {
    const GuestFunction handler = handler_lookup(name);
    if (!handler)
        exit_printf(exit_fatal_report, "  no handler registered for %s\n", name);
    return handler;
}

void import_set_data_redirect(std::string_view name, const void* data) {
    // Every import of that name is set, whereas the lookups read only the first. relocate_image
    // tests this field, hence the need to call this before the load.
    for (Import* import : import_table().named(name))
        import->data_redirect = data;
}

GuestAddress import_stub_address(std::string_view name) {
    const auto imports = import_table().named(name);
    return imports.empty() ? 0 : imports.front()->stub_address();
}

GuestAddress hostfn_register(std::string_view name, Handler handler) {
    const auto added = hostfn_table().add(name, handler);
    if (!added) {
        buffered_printf("run-time host function \"%s\" cannot be called: all %d rows are taken\n",
                        name, HostfnTable::capacity);
        // The address just past the last row. Rows run from 0 to capacity - 1, so no registered
        // function shares it.
        return hostfn_base + HostfnTable::capacity * hostfn_size;
    }
    if (const auto notify = dispatch_settings().on_new_hostfn; notify && added->is_new)
        notify(name, handler);
    return hostfn_base + added->index * hostfn_size;
}

}  // namespace ks::core
