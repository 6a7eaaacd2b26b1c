/*
 * Picks two folders and the names of the finished steps out of the build tool's JSON, reading the
 * file anew on each call.
 */
#include "launcher/jobs/setup_state.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ks::launcher {
namespace {

std::string text_member(const nlohmann::ordered_json& json, const char* name) {
    const auto member = json.find(name);
    // The type is tested first because get would throw on a member that is not a string.
    return member != json.end() && member->is_string() ? member->get<std::string>() : "";
}

}  // namespace

bool SetupState::is_done(std::string_view step) const {
    return std::ranges::find(done, step) != done.end();
}

SetupState read_setup_state(const Path& build_folder) {
    // The false turns off exceptions: bad or empty text gives a discarded value, which is no
    // object.
    const auto json = nlohmann::ordered_json::parse(
        read_text(build_folder / "setup_state.json").value_or(""), nullptr, false);
    SetupState state;
    if (!json.is_object())
        return state;
    state.dump = text_member(json, "dump");
    state.mods_dir = text_member(json, "mods_dir");
    if (const auto done = json.find("done"); done != json.end() && done->is_object()) {
        // Only the keys count as step names; their values are ignored. ordered_json keeps them in
        // file order.
        for (const auto& [name, seconds] : done->items())
            state.done.push_back(name);
    }
    return state;
}

}  // namespace ks::launcher
