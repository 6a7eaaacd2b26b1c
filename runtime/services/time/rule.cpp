/*
 * Converts between instants and calendar times by a rule in the guest's layout. tz_to_calendar
 * refuses an unsound rule first, since the lookup beneath it indexes fixed tables by the rule's
 * own counts, then shifts the instant by the offset in force. tz_to_instants works backwards: it
 * tries the offset of each type and keeps the candidates at which that offset really applies. It
 * does not check soundness, so its caller must.
 */
#include "services/time/rule.h"

#include <algorithm>
#include <cstring>

namespace ks::time {
namespace {

// The local times whose years fit in 32 bits.
constexpr std::int64_t first_local_time = -67'768'040'609'740'800;
constexpr std::int64_t end_of_local_time = 67'767'976'233'532'800;

}  // namespace

CalendarTime CalendarTime::of(const CivilTime& time) {
    const auto byte = [](int field) { return static_cast<std::uint8_t>(field); };
    return {static_cast<std::int16_t>(time.year),
            byte(time.month),
            byte(time.day),
            byte(time.hour),
            byte(time.minute),
            byte(time.second)};
}

bool tz_rule::is_sound() const {
    const auto is_a_type = [&](std::uint8_t type) { return type < type_count; };
    const auto has_text = [&](const LocalTimeType& type) {
        return type.abbreviation_index < text.size();
    };
    // The counts come first: && stops there, and first() with a count beyond the array would be
    // undefined.
    return type_count <= most_types && transition_count <= most_transitions &&
           text_length <= most_text &&
           std::ranges::all_of(std::span(transition_types).first(transition_count), is_a_type) &&
           std::ranges::all_of(std::span(types).first(type_count), has_text);
}

const LocalTimeType* tz_rule::type_in_force(PosixTime instant) const {
    // A transition applies from its own second. With instants 100 and 200, 99 gives passed 0 and
    // the default type, while 100 gives passed 1 and transition_types[0].
    const auto passed = std::ranges::upper_bound(transitions(), instant) - transitions().begin();
    const std::uint32_t type = passed == 0 ? default_type : transition_types[passed - 1];
    return type < most_types ? &types[type] : nullptr;
}

std::string_view tz_rule::abbreviation(const LocalTimeType& type) const {
    std::string_view rest(text.data(), text.size());
    rest.remove_prefix(std::min<std::size_t>(type.abbreviation_index, rest.size()));
    return rest.substr(0, rest.find('\0'));
}

core::ResultCode tz_to_calendar(CalendarTime* calendar, CalendarAdditionalInfo* info,
                                PosixTime instant, const tz_rule& rule) {
    if (!rule.is_sound())
        return rule_is_damaged;
    const LocalTimeType* type = rule.type_in_force(instant);
    // The offset moves the bounds and not the instant, because instant + utc_offset could overflow
    // near the ends of 64 bits.
    if (!type || instant < first_local_time - type->utc_offset ||
        instant >= end_of_local_time - type->utc_offset)
        return instant_out_of_range;

    const std::int64_t local = instant + type->utc_offset;
    if (calendar)
        *calendar = CalendarTime::of(civil_from_seconds(local));
    if (info) {
        *info = {.day_of_week = day_of_week(local),
                 .day_of_year = day_of_year(local),
                 .is_dst = type->is_dst,
                 .utc_offset = type->utc_offset};
        // The assignment above zeroed the array, so the seven characters copied at most still
        // leave a terminator.
        rule.abbreviation(*type).copy(info->abbreviation, sizeof info->abbreviation - 1);
    }
    return core::ResultCode::success;
}

std::vector<PosixTime> tz_to_instants(const CalendarTime& calendar, const tz_rule& rule) {
    std::vector<PosixTime> found;
    if (calendar.month < 1 || calendar.month > 12)
        return found;
    const std::int64_t local = seconds_from_civil(calendar.civil());
    // A date such as 30 February comes back from the seconds as another date, and so has no
    // instants.
    if (civil_from_seconds(local) != calendar.civil())
        return found;
    for (const LocalTimeType& type : std::span(rule.types).first(rule.type_count)) {
        const PosixTime candidate = local - type.utc_offset;
        const LocalTimeType* in_force = rule.type_in_force(candidate);
        // Offsets are compared, not types: two types may share an offset and then yield the same
        // candidate, which is kept once.
        if (in_force && in_force->utc_offset == type.utc_offset && found.size() < 2 &&
            std::ranges::count(found, candidate) == 0)
            found.push_back(candidate);
    }
    std::ranges::sort(found);
    return found;
}

}  // namespace ks::time
