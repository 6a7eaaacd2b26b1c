// The census: a lift in which every counter site reports its store, to find out which counters of
// a game run once a frame. runtime/lifted/census.h receives the reports.
#pragma once

#include <string>

#include "lifter/fps/sites.h"

namespace ks::lifter::fps {

// Whether KSBUILD_FPS_CENSUS was "1" when this process first asked.
bool census_requested();

// The statement that goes in front of the site's store.
std::string census_call(const CounterSite& site);

// fps_sites.txt is this header and a row for each site.
constexpr std::string_view site_list_header =
    "# store function load op kind field (lifter/fps; KSBUILD_FPS_CENSUS=1)\n";
std::string site_list_row(const CounterSite& site, Address function);

}  // namespace ks::lifter::fps
