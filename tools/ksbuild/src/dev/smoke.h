// `smoke`: takes the fixture game all the way from its executable to a running host, in a private
// copy of the repository, and so proves the whole chain without a dump.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/arguments.h"
#include "util/hooks.h"

namespace ks::smoke {

struct SmokeOptions {
    std::optional<Path> prebuilt;     // a host to use in place of building one
    std::vector<Path> libraries;      // copied beside the host
    std::optional<std::string> wine;  // the program that starts the host

    bool operator==(const SmokeOptions&) const = default;
};

// Both read the arguments after the command word.
Result<SmokeOptions> parse(const util::Arguments& arguments);
Result<> run(const util::Arguments& arguments, const util::LineSink& say);

using GameFunctions = std::set<std::string, std::less<>>;

// The functions of the real game that the shim's source declares. The fixture has none of them.
GameFunctions game_functions(std::string_view shim_source);

}  // namespace ks::smoke
