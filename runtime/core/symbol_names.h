// How a row's name is matched with a symbol: both are reduced to keys, and they match when the
// row's key is one of the symbol's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks::core {

std::string row_key(std::string_view name);

// The symbol itself and, for C++, its qualified name alone, with the parameter list, and with the
// qualifiers after that.
std::vector<std::string> symbol_keys(std::string_view symbol);

// Whether the symbol is in the namespace nn, or a C function of it.
bool is_sdk_symbol(std::string_view symbol);

}  // namespace ks::core
