#include "dev/census_log.h"

#include <cstdlib>

#include "base/text.h"

namespace ks::fps_census {
namespace {

constexpr std::size_t words_of_a_site = 11;

Result<std::int64_t> parse_count(std::string_view word) {
    if (const auto count = parse_integer<std::int64_t>(word))
        return *count;
    return fail("census: {} is not a count", word);
}

Result<double> parse_number(std::string_view word) {
    // Beyond decimal numbers, strtod would take hexadecimal ones and a NaN with a payload.
    const bool is_decimal = word.find_first_of("xX(") == word.npos;
    const std::string text(word);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (!is_decimal || end != text.c_str() + text.size())
        return fail("census: {} is not a number", word);
    return number;
}

Result<SiteCounts> parse_site(const std::vector<std::string_view>& words) {
    SiteCounts counts{.site = std::string(words.front())};
    auto word = words.begin() + 1;
    for (std::int64_t* count :
         {&counts.visits, &counts.fields, &counts.repeats_in_next_update,
          &counts.repeats_in_same_update, &counts.repeats_later, &counts.repeats_without_change})
        *count = KS_TRY(parse_count(*word++));
    ++word;  // how many steps were measured
    for (double* step : {&counts.mean_step, &counts.lowest_step, &counts.highest_step})
        *step = KS_TRY(parse_number(*word++));
    return counts;
}

}  // namespace

Result<CensusLog> CensusLog::read(std::string_view text) {
    const std::vector<std::string_view> lines = split(text, '\n');
    const std::vector<std::string_view> heading = split_words(lines.front());
    const auto updates = parse_integer<std::int64_t>(heading.size() > 1 ? heading[1] : "");
    if (!updates)
        return fail("census: no 'updates <n>' line");

    CensusLog log;
    log.updates_ = *updates;
    for (const std::string_view line : std::span(lines).subspan(1)) {
        const std::vector<std::string_view> words = split_words(line);
        if (words.size() < words_of_a_site)
            continue;
        SiteCounts counts = KS_TRY(parse_site(words));
        const auto [place, is_new] = log.places_.try_emplace(counts.site, log.sites_.size());
        if (is_new)
            log.sites_.emplace_back();
        log.sites_[place->second] = std::move(counts);
    }
    return log;
}

const SiteCounts* CensusLog::find(const std::string& site) const {
    const auto place = places_.find(site);
    return place == places_.end() ? nullptr : &sites_[place->second];
}

}  // namespace ks::fps_census
