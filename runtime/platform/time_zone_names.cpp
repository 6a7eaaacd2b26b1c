#include "platform/time_zone.h"

#include "base/text.h"

namespace ks::platform {

// The table of the time-zone database that lists one zone for each set of clocks that have agreed
// since 1970.
std::vector<std::string> time_zone_names() {
    constexpr std::size_t name_column = 2;
    const std::string table = read_text(zoneinfo_folder() / "zone1970.tab").value_or("");
    std::vector<std::string> names;
    for (const std::string_view line : split_lines(table)) {
        const auto columns = split(line, '\t');
        if (!line.starts_with('#') && columns.size() > name_column)
            names.emplace_back(columns[name_column]);
    }
    return names;
}

}  // namespace ks::platform
