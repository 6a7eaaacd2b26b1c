// The log that a run of a census build writes; runtime/lifted/census.h says what it counts.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ks::fps_census {

struct SiteCounts {
    std::string site;
    std::int64_t visits, fields;
    std::int64_t repeats_in_next_update, repeats_in_same_update, repeats_later;
    std::int64_t repeats_without_change;
    double mean_step, lowest_step, highest_step;
};

class CensusLog {
public:
    // Lines that are too short are passed over. Of a repeated site the last line counts.
    static Result<CensusLog> read(std::string_view text);

    std::int64_t updates() const { return updates_; }

    // In the order of their first lines.
    const std::vector<SiteCounts>& sites() const { return sites_; }

    const SiteCounts* find(const std::string& site) const;

private:
    std::int64_t updates_ = 0;
    std::vector<SiteCounts> sites_;
    std::map<std::string, std::size_t> places_;
};

}  // namespace ks::fps_census
