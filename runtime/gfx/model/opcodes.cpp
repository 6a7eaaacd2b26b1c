/*
 * Builds a table of names from the command list in opcode order, with "nop" at index 0, so that an
 * opcode's value is its index.
 */
#include "gfx/model/opcodes.h"

namespace ks::gfx {

std::string_view nvn_command_name(Opcode opcode) {
#define KS_NAME(name, chained) #name,
    static constexpr std::string_view names[] = {"nop", KS_NVN_COMMANDS(KS_NAME)};
#undef KS_NAME
    const auto index = std::to_underlying(opcode);
    return names[index < std::size(names) ? index : 0];
}

}  // namespace ks::gfx
