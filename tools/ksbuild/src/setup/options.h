// The options of `ksbuild setup`, and the steps that they name.
#pragma once

#include <array>
#include <optional>
#include <set>

#include "base/files.h"
#include "base/setup_steps.h"
#include "util/arguments.h"

namespace ks::setup {

enum class Step { deps, verify, convert, mods, tables, lift, compile, link, check };

inline constexpr const auto& step_names = setup_step_names;

constexpr std::string_view name_of(Step step) { return step_names[std::to_underlying(step)]; }
std::optional<Step> step_named(std::string_view name);

struct Options {
    std::optional<Path> repo, dump, mods, llvm;  // absolute
    std::optional<unsigned> jobs;
    std::set<Step> only;
    std::optional<Step> from;
    bool accept_modified = false;
    bool move_dump = false;
    bool status = false;
    bool registers_in_context = false;
    bool help = false;
};

// Errors are worded as Python's argparse words them.
Result<Options> parse_options(const util::Arguments& arguments);

std::string usage_text();
std::string help_text();

}  // namespace ks::setup
