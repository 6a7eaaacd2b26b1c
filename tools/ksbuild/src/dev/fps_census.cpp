/*
 * Pairs the sites of two census logs and sorts them into classes by how the size of their steps
 * and their visits per update differ between the runs. `run` reads the logs and the site list,
 * `compare` makes the pairs, and each `Comparison` works out its ratios on demand. The pairs point
 * into the two logs and the site list holds views of its text, so logs and text have to outlive
 * the building of the rows.
 */
#include "dev/fps_census.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"
#include "dev/census_log.h"
#include "dev/most_first.h"
#include "util/py.h"

namespace ks::fps_census {
namespace {

// The values index `class_names` and `ClassCounts`, so an added class needs a name at the same
// place in the array.
enum class SiteClass { frame_locked, own_clock, scaled, other };
constexpr std::array class_names = {"frame-locked", "own clock", "scaled", "other"};

struct ListedSite {
    std::string_view function = "?", kind = "?", field = "?";
};
using SiteList = std::map<std::string_view, ListedSite>;

// A later line for the same site replaces the earlier one. The keys and texts are views into
// `text`.
SiteList read_site_list(std::string_view text) {
    enum Column { store, function, load, op, kind, field };
    SiteList list;
    for (const std::string_view line : split_lines(text)) {
        const std::vector<std::string_view> words = split_words(line);
        // Six words at least, which makes each of the columns below valid to index.
        if (line.starts_with('#') || words.size() <= field)
            continue;
        // The words are views into the line, so the difference of the pointers is the offset of
        // the sixth word. Taking the rest of the line from there keeps a field description that
        // has spaces in it whole.
        const std::string_view rest = trim(line.substr(words[field].data() - line.data()));
        list[words[store]] = {words[function], words[kind], rest};
    }
    return list;
}

// The floor of 1 keeps an empty whole from dividing by zero: 0 of 0 gives 0.
double share(double part, double whole) { return part / std::max(whole, 1.0); }

// One site in the run at 60 (`slow`) and in the faster one.
struct Comparison {
    const SiteCounts *slow, *fast;
    double relative_visits;  // per update, in the fast run against the slow one

    // Above 1 when the faster run takes smaller steps: 1 at 60 against 0.5 gives 2, equal steps
    // give 1. `run` passes over sites with a mean step of zero before it asks.
    double step_ratio() const { return slow->mean_step / fast->mean_step; }

    double repeats() const {
        return static_cast<double>(fast->repeats_in_next_update) + fast->repeats_in_same_update +
               fast->repeats_later;
    }
    double consecutive_share() const { return share(fast->repeats_in_next_update, repeats()); }

    // 40 repeats with 25 in the next update pass, at a share of 0.625; 20 repeats fail however
    // they are spread.
    bool is_per_update() const {
        constexpr double least_repeats = 30, least_consecutive_share = 0.5;
        return repeats() >= least_repeats && consecutive_share() >= least_consecutive_share;
    }

    // A ratio of 1 is frame-locked at 0.9 relative visits but has its own clock at 0.5, since it
    // then steps as far but less often per update. A ratio of 2 is scaled. What lies between 1.25
    // and 1.5, or below 0.8, is other.
    SiteClass site_class() const {
        constexpr double least_equal_ratio = 0.8, greatest_equal_ratio = 1.25;
        constexpr double least_scaled_ratio = 1.5, least_locked_visits = 0.75;
        if (step_ratio() >= least_equal_ratio && step_ratio() <= greatest_equal_ratio)
            return relative_visits >= least_locked_visits ? SiteClass::frame_locked
                                                          : SiteClass::own_clock;
        return step_ratio() >= least_scaled_ratio ? SiteClass::scaled : SiteClass::other;
    }
};

// Every site of both logs, the most visited first.
std::vector<Comparison> compare(const CensusLog& slow_log, const CensusLog& fast_log) {
    // Stands in for a rate of zero in the slow run, which would otherwise be a divisor.
    constexpr double least_visits = 1e-12;
    std::vector<Comparison> sites;
    for (const SiteCounts& fast : fast_log.sites()) {
        if (const SiteCounts* slow = slow_log.find(fast.site)) {
            const double before = std::max(share(slow->visits, slow_log.updates()), least_visits);
            // 600 visits in 600 updates against 600 in 1200 give 0.5 / 1 = 0.5.
            sites.push_back({slow, &fast, share(fast.visits, fast_log.updates()) / before});
        }
    }
    sort_most_first(sites, [](const Comparison& site) { return site.fast->visits; });
    return sites;
}

// The visits, percentages and range of steps are those of the fast run; the mean step is shown for
// both.
std::string row_of(const Comparison& site, const ListedSite& listed) {
    const auto short_form = [](double value) { return py::format_g(value, 4); };
    const SiteCounts& fast = *site.fast;
    return fmt::format(
        "{} {} {:<9} {:<14} | {:8} {:5} {:5.1f} {:5.1f} {:4.2f} | {:>10} {:>10} {:5.2f} | {}, {}",
        fast.site, listed.function, listed.kind, listed.field, fast.visits, fast.fields,
        site.consecutive_share() * 100, share(fast.repeats_without_change * 100.0, fast.visits),
        site.relative_visits, short_form(site.slow->mean_step), short_form(fast.mean_step),
        site.step_ratio(), short_form(fast.lowest_step), short_form(fast.highest_step));
}

using ClassCounts = std::array<unsigned, class_names.size()>;

std::string class_line(const ClassCounts& counts) {
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < counts.size(); ++i)
        cells.push_back(fmt::format("{} {}", class_names[i], counts[i]));
    // The 30 and the half repeat the constants of `is_per_update` and have to change with them.
    return fmt::format(
        "# per-update sites (30+ repeat visits, half or more in consecutive updates): {}",
        fmt::join(cells, ", "));
}

}  // namespace

Result<std::vector<std::string>> run(std::string_view log_at_60, std::string_view log_above_60,
                                     std::string_view site_list, bool all) {
    const CensusLog slow = KS_TRY(CensusLog::read(log_at_60));
    const CensusLog fast = KS_TRY(CensusLog::read(log_above_60));
    // Not const, because the lookup with [] below adds an entry of question marks for a site that
    // the list lacks.
    SiteList listed = read_site_list(site_list);
    const std::vector<Comparison> sites = compare(slow, fast);

    std::vector<std::string> lines = {
        fmt::format("# clock updates: {} at 60, {} above; sites seen in both: {}", slow.updates(),
                    fast.updates(), sites.size())};
    ClassCounts counts{};
    for (const Comparison& site : sites) {
        // Keeps zero out of the step ratio. Such a site still counts in the heading's number of
        // sites seen in both.
        if (site.slow->mean_step == 0 || site.fast->mean_step == 0)
            continue;
        // Adds 0 or 1, so the totals cover the per-update sites whether or not `all` is set.
        counts[std::to_underlying(site.site_class())] += site.is_per_update();
        if (all || (site.is_per_update() && site.site_class() == SiteClass::frame_locked))
            lines.push_back(row_of(site, listed[site.fast->site]));
    }
    lines.push_back(class_line(counts));
    return lines;
}

}  // namespace ks::fps_census
