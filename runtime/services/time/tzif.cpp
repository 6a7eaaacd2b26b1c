/*
 * Turns the bytes of a TZif file into a rule. read_tzif consumes the file from front to back:
 * take_block takes a header and the arrays it announces, first with 32-bit instants and then with
 * 64-bit ones, and what remains is the footer. Only the second block reaches rule_of, which checks
 * sizes and indexes before a rule leaves it. parse_tzif then lets the footer continue the
 * transitions.
 */
#include "services/time/tzif.h"

#include <algorithm>

#include "services/time/posix_rule.h"

namespace ks::time {
namespace {

// Made of bytes alone, it has an alignment of 1, so the records below get no padding and match the
// file: 6 bytes for a TypeRecord, 44 for a Header. The swap assumes a little-endian host.
template <std::integral T>
struct BigEndian {
    std::uint8_t bytes[sizeof(T)];

    T get() const { return std::byteswap(load<T>(bytes)); }
};

struct TypeRecord {
    BigEndian<std::int32_t> utc_offset;
    std::uint8_t is_dst;
    std::uint8_t abbreviation_index;
};

// The counts stand in a different order from the arrays they describe: the universal flags are
// counted first but stored last.
struct Header {
    char magic[4];
    char version;
    char reserved[15];
    BigEndian<std::uint32_t> universal_flags, standard_flags, leap_seconds, transitions, types,
        text;
};

// The arrays that follow a header.
struct Block {
    ByteView instants, transition_types, types, text, leap_seconds, standard_flags, universal_flags;
};

Result<ByteView> take_bytes(ByteView& file, std::uint64_t size) {
    // A failure returns here, before file is advanced.
    const ByteView front = KS_TRY(file.slice(0, size));
    file = file.subspan(size);
    return front;
}

Result<Block> take_block(ByteView& file, std::uint64_t instant_size) {
    const auto header = load<Header>(KS_TRY(take_bytes(file, sizeof(Header))).data());
    if (std::string_view(header.magic, sizeof header.magic) != "TZif" || header.version < '2')
        return fail("not a TZif file of version 2 or later");
    // 8 bytes in the first block and 12 in the second.
    const std::uint64_t leap_second_size = instant_size + sizeof(std::int32_t);
    // Braced initializers run from left to right, so these calls consume the arrays in file order;
    // reordering them would misread the file. The sizes are multiplied in 64 bits and cannot wrap.
    return Block{KS_TRY(take_bytes(file, header.transitions.get() * instant_size)),
                 KS_TRY(take_bytes(file, header.transitions.get())),
                 KS_TRY(take_bytes(file, header.types.get() * sizeof(TypeRecord))),
                 KS_TRY(take_bytes(file, header.text.get())),
                 KS_TRY(take_bytes(file, header.leap_seconds.get() * leap_second_size)),
                 KS_TRY(take_bytes(file, header.standard_flags.get())),
                 KS_TRY(take_bytes(file, header.universal_flags.get()))};
}

// As the tz database's own code chooses it.
std::uint32_t choose_default_type(const tz_rule& rule) {
    const auto used = std::span(rule.transition_types).first(rule.transition_count);
    // A type 0 that no transition uses is taken to describe the time before the first. A zone
    // without transitions also ends here, which is why used.front() below is valid.
    if (std::ranges::count(used, 0) == 0)
        return 0;
    // When the first transition enters daylight time, the nearest standard type below it is taken:
    // if it goes to type 3 and type 2 is daylight too, type 1 is tried next.
    if (rule.types[used.front()].is_dst) {
        for (std::uint32_t type = used.front(); type-- > 0;) {
            if (!rule.types[type].is_dst)
                return type;
        }
    }
    const auto types = std::span(rule.types).first(rule.type_count);
    const auto standard = std::ranges::find(types, 0, &LocalTimeType::is_dst);
    return standard == types.end() ? 0 : standard - types.begin();
}

Result<tz_rule> rule_of(const Block& block) {
    const std::size_t type_count = block.types.size() / sizeof(TypeRecord);
    // These limits must hold before the copies below, which write into fixed arrays.
    if (block.transition_types.size() > tz_rule::most_transitions || type_count == 0 ||
        type_count > tz_rule::most_types || block.text.size() > tz_rule::most_text)
        return fail("the zone does not fit in a rule");

    tz_rule rule{};
    rule.transition_count = block.transition_types.size();
    rule.type_count = type_count;
    rule.text_length = block.text.size();
    std::ranges::copy(block.transition_types, rule.transition_types.begin());
    std::ranges::copy(block.text, rule.text.begin());
    for (std::size_t i = 0; i < rule.transition_count; ++i)
        rule.instants[i] = load<BigEndian<PosixTime>>(&block.instants[i * sizeof(PosixTime)]).get();
    for (std::size_t i = 0; i < type_count; ++i) {
        const auto type = load<TypeRecord>(&block.types[i * sizeof(TypeRecord)]);
        if (type.abbreviation_index >= rule.text_length)
            return fail("a type has no abbreviation");
        // The flag arrays may be shorter than the type table or empty; a missing flag counts as 0.
        const auto flag = [i](ByteView flags) { return i < flags.size() && flags[i] != 0; };
        rule.types[i] = {.utc_offset = type.utc_offset.get(),
                         .is_dst = type.is_dst != 0,
                         .abbreviation_index = type.abbreviation_index,
                         .is_standard_time = flag(block.standard_flags),
                         .is_universal_time = flag(block.universal_flags)};
    }
    // Needed before choose_default_type, which indexes the types by the transitions' bytes. The
    // order matters to type_in_force, which searches by halves.
    if (!rule.is_sound() || !std::ranges::is_sorted(rule.transitions()))
        return fail("the transitions are damaged");
    rule.default_type = choose_default_type(rule);
    return rule;
}

}  // namespace

Result<TzifZone> read_tzif(ByteView file) {
    // Read only to move file past the block with 32-bit instants.
    KS_TRY(take_block(file, sizeof(std::int32_t)));
    tz_rule rule = KS_TRY(rule_of(KS_TRY(take_block(file, sizeof(PosixTime)))));
    const std::string_view footer = file.text();
    if (footer.size() < 2 || !footer.ends_with('\n'))
        return fail("the footer is missing");
    // Drops the newline at each end: the 7 characters of "\nJST-9\n" become "JST-9". Two newlines
    // alone give an empty footer.
    return TzifZone{.rule = rule, .footer = std::string(footer.substr(1, footer.size() - 2))};
}

Result<tz_rule> parse_tzif(ByteView file) {
    TzifZone zone = KS_TRY(read_tzif(file));
    // Without a usable footer the last type stays in force.
    extend_by_posix_rule(zone.rule, zone.footer);
    return zone.rule;
}

}  // namespace ks::time
