// A time zone's rule in the guest's own layout, and conversions between instants and calendars.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/calendar.h"
#include "core/result_code.h"

namespace ks::time {

// Seconds since 1970-01-01 00:00 UTC.
using PosixTime = std::int64_t;

constexpr core::ResultCode instant_out_of_range = core::result_code(116, 201);
constexpr core::ResultCode rule_is_damaged = core::result_code(116, 902);
constexpr core::ResultCode location_not_found = core::result_code(116, 989);

struct CalendarTime {
    std::int16_t year;
    std::uint8_t month, day, hour, minute, second;
    std::uint8_t padding = 0;

    static CalendarTime of(const CivilTime& time);
    CivilTime civil() const { return {year, month, day, hour, minute, second}; }
};

struct CalendarAdditionalInfo {
    std::int32_t day_of_week;  // 0 is Sunday
    std::int32_t day_of_year;  // from 0
    char abbreviation[8];
    std::uint8_t is_dst;
    std::uint8_t padding[3];
    std::int32_t utc_offset;  // seconds, east positive
};

struct LocalTimeType {
    std::int32_t utc_offset;
    std::uint8_t is_dst;
    std::uint8_t padding[3];
    std::uint32_t abbreviation_index;
    std::uint8_t is_standard_time, is_universal_time;
    std::uint8_t end_padding[2];
};

// All zeros when made with {}.
struct tz_rule {
    static constexpr std::uint32_t most_transitions = 1000;
    static constexpr std::uint32_t most_types = 128;
    static constexpr std::uint32_t most_text = 50;

    std::uint32_t transition_count, type_count, text_length;
    std::uint8_t go_back, go_ahead, padding[2];
    std::array<PosixTime, most_transitions> instants;  // ascending
    std::array<std::uint8_t, most_transitions> transition_types;
    std::array<LocalTimeType, most_types> types;
    std::array<char, 512> text;  // the abbreviations, each with its terminator
    std::uint32_t default_type;  // before the first transition
    std::array<std::uint8_t, 4804> reserved;

    // The default type is not checked: one beyond the table fails only the instants before the
    // first transition.
    bool is_sound() const;

    // These need a sound rule.
    std::span<const PosixTime> transitions() const { return {instants.data(), transition_count}; }
    // None where the type in force lies beyond the table, as a default type can.
    const LocalTimeType* type_in_force(PosixTime instant) const;
    // For a rule whose default type lies within the table, as every rule built here does.
    const LocalTimeType& type_at(PosixTime instant) const { return *type_in_force(instant); }
    std::string_view abbreviation(const LocalTimeType& type) const;
};

static_assert(sizeof(CalendarTime) == 8 && sizeof(CalendarAdditionalInfo) == 24);
static_assert(sizeof(tz_rule) == 16384);

// Either output may be null. A failure writes nothing: a rule that is not sound gives
// rule_is_damaged, an instant without a type or beyond the years that fit in 32 bits
// instant_out_of_range.
core::ResultCode tz_to_calendar(CalendarTime* calendar, CalendarAdditionalInfo* info,
                                PosixTime instant, const tz_rule& rule);

// The instants at which the zone's clocks show that time, ascending: none in a skipped hour, two in
// a repeated one.
std::vector<PosixTime> tz_to_instants(const CalendarTime& calendar, const tz_rule& rule);

}  // namespace ks::time
