#include "setup/state.h"

#include <nlohmann/json.hpp>

#include "util/spelling.h"

namespace ks::setup {
namespace {

constexpr const char* file_name = "setup_state.json";

// "done" is written first: the launcher finds it by looking for that word in quotes.
constexpr std::pair<const char*, std::string State::*> text_members[] = {
    {"dump", &State::dump},       {"mods_dir", &State::mods_dir}, {"source_fp", &State::source_fp},
    {"dump_fp", &State::dump_fp}, {"mods_fp", &State::mods_fp},
};

}  // namespace

State load_state(const Path& build_folder) {
    auto json =
        nlohmann::json::parse(read_text(build_folder / file_name).value_or(""), nullptr, false);
    State state;
    if (!json.is_object())
        return state;
    for (const auto& [name, member] : text_members) {
        if (json[name].is_string())
            state.*member = json[name];
    }
    for (const auto& [name, seconds] : json["done"].items()) {
        if (const auto step = step_named(name); step && seconds.is_number())
            state.done[*step] = seconds;
    }
    return state;
}

Result<> save_state(const Path& build_folder, const State& state) {
    std::vector<std::string> done;
    for (const auto& [step, seconds] : state.done)
        done.push_back(fmt::format("\"{}\": {:.1f}", name_of(step), seconds));
    std::string text = fmt::format("{{\n  \"done\": {{{}}}", fmt::join(done, ", "));
    for (const auto& [name, member] : text_members)
        text += fmt::format(",\n  \"{}\": {}", name, util::json_quote(state.*member));

    KS_TRY(about(build_folder, make_folders(build_folder)));
    return about(build_folder / file_name, replace_text(build_folder / file_name, text + "\n}\n"));
}

}  // namespace ks::setup
