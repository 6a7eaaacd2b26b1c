/*
 * Answers questions about the bound game: symbols by a linear scan of its dynamic symbol table,
 * and host code addresses through the function table, with 0 or an empty place when nothing
 * matches.
 */
#include "core/game_library.h"

#include "core/function_table.h"

namespace ks::core {

GuestAddress game_symbol(std::string_view name) {
    for (const DynSym& symbol : game_library().dyn_syms) {
        if (symbol.defined && symbol.name == name)
            return image_base + symbol.value;
    }
    return 0;
}

GuestAddress fn_table_lookup(std::uintptr_t host_address) {
    return function_table().containing(host_address);
}

HostPlace fn_table_place(std::uintptr_t host_address) {
    const FnEntry entry = function_table().entry_holding(host_address);
    if (entry.addr == 0)
        return {};
    return {entry.addr, host_address - host_address_of(entry)};
}

}  // namespace ks::core
