/*
 * Reads hexadecimal store addresses from text into a sorted set without duplicates; the built-in
 * list is embedded at compile time and goes through the same parser.
 */
#include "games/orrin/ksbuild/fps_counters.h"

#include "base/text.h"

namespace ks::game {

Result<std::set<std::int64_t>> parse_fps_counters(std::string_view text) {
    std::set<std::int64_t> stores;
    for (const std::string_view line : split_lines(text)) {
        const std::vector<std::string_view> words = split_words(line);
        if (words.empty() || words.front().starts_with('#'))
            continue;
        const auto store = parse_integer<std::int64_t>(words.front(), 16);
        // One bad word fails the whole list, so a mistyped address cannot drop out unnoticed.
        if (!store)
            return fail("fps_counters.txt: a hex store address: {} is not one", words.front());
        stores.insert(*store);
    }
    return stores;
}

Result<std::set<std::int64_t>> fps_counters() {
#pragma clang diagnostic ignored "-Wc23-extensions"
    static constexpr char list[] = {
#embed "../lifter/fps_counters.txt"
    };
    // #embed adds no terminating zero, so the view needs its size spelled out.
    return parse_fps_counters({list, sizeof list});
}

}  // namespace ks::game
