// Zone files for the tests: the machine's own, and TZif files of version 2 with only what a test
// needs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "services/time/rule.h"
#include "tests/support/python.h"
#include "tests/support/support.h"

namespace ks::test {

struct FileType {
    std::int32_t utc_offset;
    bool is_dst;
    std::string name;
};

// A TZif file of version 2 with its changes, its types and its footer; an empty first block.
inline std::string tzif_file(
    std::initializer_list<std::pair<time::PosixTime, std::uint8_t>> changes,
    std::initializer_list<FileType> types, std::string_view footer) {
    std::string text;
    for (const FileType& type : types)
        text += type.name + '\0';
    std::string file;
    const auto put = [&](std::uint64_t value, int bytes) {
        while (bytes-- > 0)
            file += static_cast<char>(value >> (8 * bytes));
    };
    const auto header = [&](std::size_t transitions, std::size_t type_count, std::size_t length) {
        file += "TZif2" + std::string(15, '\0');
        for (const std::size_t count : {0uz, 0uz, 0uz, transitions, type_count, length})
            put(count, 4);
    };
    header(0, 0, 0);
    header(changes.size(), types.size(), text.size());
    for (const auto& [instant, type] : changes)
        put(instant, 8);
    for (const auto& [instant, type] : changes)
        put(type, 1);
    std::size_t at = 0;
    for (const FileType& type : types) {
        put(static_cast<std::uint32_t>(type.utc_offset), 4);
        put(type.is_dst, 1);
        put(at, 1);
        at += type.name.size() + 1;
    }
    return file + text + '\n' + std::string(footer) + '\n';
}

// Both sides of every transition in some years, and two instants between.
inline std::vector<time::PosixTime> instants_around_changes(const time::tz_rule& rule) {
    std::vector<time::PosixTime> instants = {0, 1'700'000'000};
    for (const time::PosixTime change : rule.transitions()) {
        const std::int64_t year = civil_from_seconds(change).year;
        if (year % 19 == 0 && year < 2350)
            instants.insert(instants.end(), {change - 1, change});
    }
    return instants;
}

// Each zone's file as the tz database that Python reads has it: the oracle's own files, which a
// Windows build reaches as well.
inline std::vector<Bytes> zone_files_of(const std::vector<std::string>& zones) {
    std::vector<Bytes> files;
    if (zones.empty())
        return files;
    for (const std::string& hex : python_answers(
             "next(open(d + '/' + text, 'rb').read().hex() for d in __import__('zoneinfo').TZPATH "
             "if __import__('os').path.isfile(d + '/' + text))",
             zones)) {
        Bytes& bytes = files.emplace_back();
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
            bytes.push_back(parse_integer<std::uint8_t>(hex.substr(at, 2), 16).value());
    }
    return files;
}

inline Bytes zone_file_of(const std::string& zone) { return zone_files_of({zone}).at(0); }

// A folder of the test's own, named by KS_TZDIR while it lives, with the files of these zones.
class ZoneFolder {
public:
    explicit ZoneFolder(const std::vector<std::string>& zones = {})
        : setting_("KS_TZDIR", text_of(folder_.path())) {
        const std::vector<Bytes> files = zone_files_of(zones);
        for (std::size_t i = 0; i < zones.size(); ++i)
            folder_.write(zones[i], files[i]);
    }

    const Scratch& folder() const { return folder_; }

private:
    Scratch folder_;
    ScopedEnv setting_;
};

}  // namespace ks::test
