// The file of stack samples that `lprof` reads. Lines of any other form are passed over.
//
//   S <thread id> <thread name> <hexadecimal program counters, innermost first> [@anything]
//   M <a line of /proc/<pid>/maps>
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ks::lprof {

struct ProfileSample {
    std::int64_t thread_id;
    std::string thread_name;  // its words joined by "_"
    std::vector<std::uint64_t> counters;
};

struct MappedFile {
    std::uint64_t start, end, offset;  // the end is exclusive
    std::string path;
};

// Both lists are in the file's order.
struct SampleFile {
    std::vector<ProfileSample> samples;
    std::vector<MappedFile> mappings;
};

SampleFile parse_sample_file(std::string_view text);

}  // namespace ks::lprof
