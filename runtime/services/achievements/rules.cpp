/*
 * Hands the definitions in the front end's list to rcheevos and reports the outcome. The
 * constructor goes through achievements, leaderboards and the presence script in turn. Each step
 * sends a "broken" message for a definition that rcheevos refuses and returns what it activated,
 * which ends up in the closing "list_ok".
 */
#include "services/achievements/rules.h"

#include <algorithm>
#include <array>
#include <set>

namespace ks::achievements {
namespace {

// Empty when it is neither given whole nor in all of its four parts.
std::string leaderboard_definition(Value board) {
    // The whole definition wins over the parts if both are given.
    if (const std::string_view whole = board["mem"].text(); !whole.empty())
        return std::string(whole);
    const std::array parts{board["start"].text(), board["cancel"].text(), board["submit"].text(),
                           board["value"].text()};
    if (std::ranges::any_of(parts, &std::string_view::empty))
        return {};
    // Joins the parts in the form that rcheevos parses: a, b, c and d give
    // "STA:a::CAN:b::SUB:c::VAL:d".
    return fmt::format("STA:{}::CAN:{}::SUB:{}::VAL:{}", parts[0], parts[1], parts[2], parts[3]);
}

}  // namespace

Rules::Rules(const Message& list, Connection& front_end) {
    rc_runtime_init(&runtime_);
    // The activations are arguments of this message, so they all run, and send their "broken"
    // messages, before it goes out.
    front_end.send(Message("list_ok")
                       .number("rules", activate_achievements(list, front_end))
                       .number("boards", activate_leaderboards(list, front_end))
                       .flag("presence", activate_presence(list, front_end)));
}

int Rules::activate_achievements(const Message& list, Connection& front_end) {
    std::set<std::optional<int>> unlocked;
    // An entry that is not a number goes in as an empty optional. It matches nothing, since the
    // loop below drops achievements without an id first.
    for (const Value id : list["unlocked"].elements())
        unlocked.insert(id.number());

    int active = 0;
    for (const Value achievement : list["achievements"].elements()) {
        const std::optional<int> id = achievement["id"].number();
        const std::string trigger(achievement["trigger"].text());
        // Left out without a report: these count neither as active nor as broken.
        if (!id || trigger.empty() || unlocked.contains(id))
            continue;
        if (rc_runtime_activate_achievement(&runtime_, *id, trigger.c_str(), nullptr, 0) == RC_OK)
            ++active;
        else
            front_end.send(Message("broken").number("id", *id).text("why", "rule didn't parse"));
    }
    return active;
}

int Rules::activate_leaderboards(const Message& list, Connection& front_end) {
    int active = 0;
    for (const Value board : list["leaderboards"].elements()) {
        const std::optional<int> id = board["id"].number();
        const std::string definition = leaderboard_definition(board);
        if (!id || definition.empty())
            continue;
        if (rc_runtime_activate_lboard(&runtime_, *id, definition.c_str(), nullptr, 0) == RC_OK)
            ++active;
        else
            front_end.send(
                Message("broken").number("board", *id).text("why", "leaderboard didn't parse"));
    }
    return active;
}

bool Rules::activate_presence(const Message& list, Connection& front_end) {
    const std::string script(list["rich_presence"].text());
    // A list without a script is no error; the flag in the answer is simply false.
    if (script.empty())
        return false;
    if (rc_runtime_activate_richpresence(&runtime_, script.c_str(), nullptr, 0) == RC_OK)
        return true;
    front_end.send(Message("broken").text("why", "rich presence didn't parse"));
    return false;
}

}  // namespace ks::achievements
