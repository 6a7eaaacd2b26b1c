/*
 * Reduces names to keys without spaces, so that rows and symbols compare as plain strings.
 * symbol_keys demangles a C++ symbol, finds its parameter list from the end, leaves out a
 * template's return type and adds a key for each spelling. A symbol that does not demangle yields
 * only itself.
 */
#include "core/symbol_names.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace ks::core {
namespace {

constexpr std::size_t none = std::string_view::npos;

// Empty for what is no C++ symbol.
std::string demangled(const std::string& symbol) {
    if (!symbol.starts_with("_Z"))
        return {};
    // __cxa_demangle returns a malloc'ed buffer, which must go to std::free, or null when it
    // fails.
    const std::unique_ptr<char, void (*)(void*)> text(
        ::abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, nullptr), std::free);
    return text ? text.get() : "";
}

std::size_t opening_parenthesis(std::string_view text, std::size_t closing) {
    int depth = 0;
    // Scanning backwards from the last parenthesis skips nested pairs, as in f(void (*)(int)).
    // Decrementing 0 wraps to npos, which ends the loop; a closing of npos never enters it.
    for (std::size_t at = closing; at != none; --at) {
        depth += (text[at] == ')') - (text[at] == '(');
        if (depth == 0)
            return at;
    }
    return none;
}

// Only the instance of a function template has its return type spelled out.
std::size_t return_type_length(std::string_view head) {
    if (!head.ends_with('>'))
        return 0;
    // An operator's name may itself hold brackets or spaces, which would upset the count.
    head = head.substr(0, head.find("operator"));
    std::size_t length = 0;
    int depth = 0;
    for (std::size_t at = 0; at < head.size(); ++at) {
        depth += (head[at] == '<' || head[at] == '(') - (head[at] == '>' || head[at] == ')');
        // Only a space outside all brackets ends the return type: "std::pair<int, long> f<int>"
        // gives 21, not 15.
        if (depth == 0 && head[at] == ' ')
            length = at + 1;
    }
    return length;
}

}  // namespace

std::string row_key(std::string_view name) {
    std::string key(name);
    std::erase(key, ' ');
    return key;
}

std::vector<std::string> symbol_keys(std::string_view symbol) {
    std::vector keys{row_key(symbol)};
    const std::string text = demangled(keys.front());
    if (text.empty())
        return keys;

    const std::size_t closing = text.rfind(')');
    const std::size_t opening = opening_parenthesis(text, closing);
    const std::size_t start = return_type_length(std::string_view(text).substr(0, opening));
    if (opening != none) {
        // For "ns::A::f(int, long) const" the keys are "ns::A::f", "ns::A::f(int,long)" and, from
        // the last branch below, "ns::A::f(int,long)const".
        keys.push_back(row_key(text.substr(start, opening - start)));
        keys.push_back(row_key(text.substr(start, closing + 1 - start)));
    }
    if (opening == none)
        keys.push_back(row_key(text));
    else if (closing + 1 < text.size())
        keys.push_back(row_key(text.substr(start)));
    return keys;
}

bool is_sdk_symbol(std::string_view symbol) {
    // In a mangled name the 2 is the length of "nn", so a namespace nnx, written 3nnx, does not
    // match.
    return symbol.starts_with("_ZN2nn") || symbol.starts_with("_ZNK2nn") ||
           symbol.starts_with("nn");
}

}  // namespace ks::core
