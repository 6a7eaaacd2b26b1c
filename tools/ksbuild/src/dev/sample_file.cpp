/*
 * Reads the samples and mappings line by line; a line that cannot be parsed is dropped and reading
 * goes on, so there is no error to return. Sample lines are taken apart from both ends, because
 * the thread's name in the middle may be several words.
 */
#include "dev/sample_file.h"

#include <algorithm>

#include "base/text.h"

namespace ks::lprof {
namespace {

using Words = std::vector<std::string_view>;

std::optional<std::uint64_t> parse_hex(std::string_view word) {
    return parse_integer<std::uint64_t>(word, 16);
}

bool looks_like_a_counter(std::string_view word) {
    return word.find_first_not_of("0123456789abcdef") == word.npos;
}

// "12 GL worker 7f00 7e10 @x" loses its last word, then gives the id 12, the name GL_worker and
// two counters.
std::optional<ProfileSample> parse_sample(Words words) {
    if (!words.empty() && words.back().starts_with('@'))
        words.pop_back();
    const auto id = words.empty() ? std::nullopt : parse_integer<std::int64_t>(words.front());
    if (!id)
        return std::nullopt;

    // The name keeps its first word, whatever that looks like.
    const auto name = words.begin() + 1;
    auto counters = words.end();
    // In "12 cafe 10" this stops before cafe, which stays the name although it is valid
    // hexadecimal.
    while (counters - name > 1 && looks_like_a_counter(counters[-1]))
        --counters;

    ProfileSample sample{*id, fmt::to_string(fmt::join(name, counters, "_")), {}};
    for (const std::string_view word : std::span(counters, words.end())) {
        if (const auto counter = parse_hex(word))
            sample.counters.push_back(*counter);
    }
    return sample;
}

// Mappings without a file, or with a label such as [heap], fail the test for a slash and are left
// out.
std::optional<MappedFile> parse_mapping(const Words& words) {
    enum Column { range, permissions, file_offset, device, inode, path };
    if (words.size() <= path || !words[path].starts_with('/'))
        return std::nullopt;
    // With a single piece, front and back are the same word, so the number of pieces can be tested
    // afterwards.
    const Words ends = split(words[range], '-');
    const auto start = parse_hex(ends.front());
    const auto end = parse_hex(ends.back());
    const auto offset = parse_hex(words[file_offset]);
    if (ends.size() != 2 || !start || !end || !offset)
        return std::nullopt;
    return MappedFile{*start, *end, *offset, std::string(words[path])};
}

}  // namespace

SampleFile parse_sample_file(std::string_view text) {
    SampleFile file;
    for (const std::string_view line : split_lines(text)) {
        if (line.starts_with("S ")) {
            if (auto sample = parse_sample(split_words(line.substr(1))))
                file.samples.push_back(*std::move(sample));
        } else if (line.starts_with("M ")) {
            if (auto mapping = parse_mapping(split_words(line.substr(1))))
                file.mappings.push_back(*std::move(mapping));
        }
    }
    return file;
}

}  // namespace ks::lprof
