// Mod folders as players might collect them, sound and damaged, the same in every run.
#pragma once

#include <string>
#include <vector>

#include "base/files.h"
#include "base/split_mix.h"

namespace ks::test {

class RandomMods {
public:
    // Makes up the game that the mods are for.
    RandomMods();

    // Writes the game's main.nso (only its header) and main.elf into `folder`.
    void write_game(const Path& folder) const;

    // Writes the next case into `folder`: the folder "mods" and its mods.ini.
    void write_case(const Path& folder);

private:
    bool chance(double share) { return random_.fraction() < share; }
    std::string bytes(std::size_t count);
    std::string title();
    std::string record_line(std::uint64_t offset_base);
    std::string text_patch();
    std::string ips_name();
    std::string ips_patch();
    std::string settings(const std::vector<std::string>& files);

    SplitMix64 random_{1};
    std::string build_id_;  // the header's whole field
    std::string image_;
};

}  // namespace ks::test
