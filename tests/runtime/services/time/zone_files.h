// Zone files written by the tests: TZif of version 2 with only what the tests need.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "services/time/rule.h"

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

}  // namespace ks::test
