// An executable of the game's size that has instructions of the right kind at every listed site,
// and next to nothing else.
#pragma once

#include <map>
#include <set>
#include <string>

#include "base/bytes.h"
#include "games/orrin/ksbuild/lifted_text.h"

namespace ks::test {

class StandInGame {
public:
    // Row i of each list works on the word i behind these, from x19 on.
    static constexpr std::size_t counter_words = 128, smoothing_words = 256, width_words = 320;

    // The vector register that holds the target of the smoothings.
    static constexpr unsigned target_register = 30;

    // The functions around the ultrawide sites.
    static constexpr game::Address width_functions[] = {0x7100979850, 0x7100dc1e30, 0x7100ed19d0};

    StandInGame();

    void put(game::Address at, std::string instruction) { code_[at] = std::move(instruction); }

    const std::set<game::Address>& functions() const { return functions_; }

    Bytes file() const;

private:
    void add_fixes();
    void add_widths();
    void add_smoothings();
    void add_counters();

    // Into the nearest free words before `end`.
    void put_before(game::Address end, const std::vector<std::string>& instructions);

    std::set<game::Address> functions_;
    std::map<game::Address, std::string> code_;
};

}  // namespace ks::test
