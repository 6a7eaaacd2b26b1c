// What the compile step needs to know about the text of the lifted C, found without parsing it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ks::compile {

using NameSet = std::set<std::string, std::less<>>;

// The names of the `#include "name"` lines.
std::vector<std::string> quoted_includes(std::string_view text);

// The functions whose "void name(" line of `previous` is no longer a line of `current`.
NameSet changed_prototypes(std::string_view previous, std::string_view current);

// Whether one of `names` occurs in `text` as a whole identifier.
bool mentions_any(std::string_view text, const NameSet& names);

struct LiftedFunction {
    std::string_view heading;  // such as "void f_7100000100(Ctx *c)"; points into the text
    std::size_t statements;    // the lines between its braces
};

// The lifted functions that a chunk file defines, in order.
std::vector<LiftedFunction> lifted_functions(std::string_view text);

}  // namespace ks::compile
