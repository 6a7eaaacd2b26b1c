/*
 * Turns time zone rules in registry form into a list of transitions and joins it to the rule of a
 * TZif file. tz_registry_transitions walks the years 1970 to 2037, asks tz_rule_instant when the
 * clocks change and hands the changes to a RuleWriter, which drops those without effect.
 * merge_registry_rule keeps the file's transitions and adds the registry's later ones. Registry
 * types carry no names, so new ones are named from the file's footer or by their offset.
 */
#include "services/time/registry_rule.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "base/take.h"
#include "base/text.h"

namespace ks::time {
namespace {

using platform::tz_registry_record;
using platform::ZoneDate;
using platform::ZoneRegistryRule;

constexpr std::int64_t first_year = 1970, last_year = 2037;
constexpr int days_per_week = 7, last_week = 5;
constexpr int rounded_up_milliseconds = 500;
constexpr std::size_t longest_name = 15;
constexpr std::string_view ascii_letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Tells a change at the first instant of the year from a weekday rule for January; the weekday and
// year fields are not looked at.
bool is_new_year(const ZoneDate& date) {
    return date.month == 1 && date.day == 1 && date.hour == 0 && date.minute == 0 &&
           date.second == 0 && date.milliseconds == 0;
}

const ZoneRegistryRule& rule_of_year(const tz_registry_record& record, std::int64_t year) {
    // These bounds also keep the slot below inside the record's arrays.
    const bool has_years = record.first_year != 0 && record.last_year >= record.first_year &&
                           record.last_year - record.first_year < tz_registry_record::most_years;
    if (!has_years)
        return record.rule;
    // Years outside the table use its nearest end: with a table for 2007 to 2010, the year 2015
    // takes slot 3. A slot not marked valid falls back to the general rule.
    const std::size_t slot =
        std::clamp<std::int64_t>(year, record.first_year, record.last_year) - record.first_year;
    return record.valid[slot] ? record.years[slot] : record.rule;
}

// Places types and transitions as the registry's years give them.
class RuleWriter {
public:
    // Finds or adds a type by offset and daylight flag alone; the name index stays 0 until
    // merge_registry_rule names the type. A full table gives 0.
    std::uint8_t type(std::int32_t utc_offset, bool is_dst) {
        const auto types = std::span(rule_.types).first(rule_.type_count);
        const auto found = std::ranges::find_if(types, [&](const LocalTimeType& type) {
            return type.utc_offset == utc_offset && type.is_dst == is_dst;
        });
        if (found != types.end())
            return found - types.begin();
        if (rule_.type_count == tz_rule::most_types)
            return 0;
        rule_.types[rule_.type_count] = {.utc_offset = utc_offset, .is_dst = is_dst};
        return rule_.type_count++;
    }

    // Has to come before the first push, which compares with the type in force.
    void start(std::uint8_t type) { rule_.default_type = in_force_ = type; }
    std::uint8_t in_force() const { return in_force_; }

    // A change at or before the last one takes its place.
    void push(std::uint8_t type, std::int64_t instant) {
        if (type == in_force_)
            return;
        std::uint32_t& count = rule_.transition_count;
        // Keeps the instants strictly ascending. The last entry keeps its own instant and takes
        // the new type.
        if (count > 0 && rule_.instants[count - 1] >= instant) {
            rule_.transition_types[count - 1] = type;
            const std::uint32_t before =
                count > 1 ? rule_.transition_types[count - 2] : rule_.default_type;
            // If the entry before already had that type, the last one no longer changes anything
            // and is removed. With types 0, 1 and a push of 0 at or before the last instant, the
            // count drops by one.
            count -= type == before;
        } else if (count < tz_rule::most_transitions) {
            rule_.instants[count] = instant;
            rule_.transition_types[count++] = type;
        } else {
            // The change was not stored, so the type in force must stay as it was.
            return;
        }
        in_force_ = type;
    }

    const tz_rule& rule() const { return rule_; }

private:
    tz_rule rule_{};
    std::uint8_t in_force_ = 0;
};

// Reads a POSIX TZ rule's names and offsets, and nothing after its first ','.
class FooterReader {
public:
    explicit FooterReader(std::string_view text) : text_(text) {}

    FooterNames read() {
        FooterNames names;
        names.standard = name();
        // The caller takes an empty name as not given, so reading stops here. A standard name
        // without an offset is dropped below for the same reason.
        if (names.standard.empty())
            return names;
        if (!offset_follows()) {
            names.standard.clear();
            return names;
        }
        names.standard_offset = offset();
        names.daylight = name();
        if (!names.daylight.empty())
            names.daylight_offset =
                offset_follows() ? offset() : names.standard_offset + seconds_per_hour;
        return names;
    }

private:
    std::string name() {
        std::string_view name;
        if (take_letter(text_, '<')) {
            const std::size_t end = text_.find('>');
            // A quote that is not closed gives an empty name, and so does one of more than 15
            // letters, which ends the reading.
            if (end == std::string_view::npos)
                return {};
            name = text_.substr(0, end);
            text_.remove_prefix(end + 1);
        } else {
            name = take_run(text_, ascii_letters);
        }
        return name.size() <= longest_name ? std::string(name) : std::string();
    }

    bool offset_follows() const {
        // Works on a copy, so looking ahead consumes nothing. A sign without a digit after it does
        // not count as an offset.
        std::string_view rest = text_;
        take_letter(rest, '+') || take_letter(rest, '-');
        return rest.find_first_of(decimal_digits) == 0;
    }

    // Seconds east: POSIX writes them west.
    std::int32_t offset() {
        const bool east = take_letter(text_, '-');
        if (!east)
            take_letter(text_, '+');
        std::int64_t seconds = 0;
        // Hours, minutes and seconds, as far as colons follow; a part without digits counts as 0.
        // "-5:30" gives 5 * 3600 + 30 * 60 = 19800, and "5" gives -18000.
        for (const std::int64_t unit : {seconds_per_hour, seconds_per_minute, std::int64_t{1}}) {
            seconds += unit * parse_integer<int>(take_run(text_, decimal_digits)).value_or(0);
            if (!take_letter(text_, ':'))
                break;
        }
        return static_cast<std::int32_t>(east ? seconds : -seconds);
    }

    std::string_view text_;
};

// "+05", "-0930": an offset named by its digits.
std::string numeric_name(std::int32_t utc_offset) {
    // 19800 is 330 minutes and becomes "+0530"; -10800 is 180 and becomes "-03". Seconds beyond a
    // whole minute do not show in the name.
    const std::int32_t minutes = std::abs(utc_offset) / seconds_per_minute;
    const char sign = utc_offset < 0 ? '-' : '+';
    return minutes % 60 == 0 ? fmt::format("{}{:02}", sign, minutes / 60)
                             : fmt::format("{}{:02}{:02}", sign, minutes / 60, minutes % 60);
}

// The index of the name in the rule's text, added when new and when the text stays below its
// limit with it; 0 otherwise.
std::uint32_t text_index(tz_rule& rule, std::string_view name) {
    const std::string_view text(rule.text.data(), rule.text_length);
    const std::string terminated = std::string(name) + '\0';
    // The terminator makes the match run to the end of a stored name, so a name that is the tail
    // of another shares its text.
    if (const std::size_t at = text.find(terminated); at != std::string_view::npos)
        return at;
    if (rule.text_length + terminated.size() >= tz_rule::most_text)
        return 0;
    std::ranges::copy(terminated, rule.text.begin() + rule.text_length);
    return std::exchange(rule.text_length, rule.text_length + terminated.size());
}

}  // namespace

// The result is by the local clocks before the change; the caller takes off the offset. No value
// means that the date brings no change in this year.
std::optional<std::int64_t> tz_rule_instant(const ZoneDate& date, std::int64_t year) {
    if (date.month == 0 || date.month > 12)
        return std::nullopt;
    std::int64_t day;
    // A date with a year is one fixed day and holds for that year alone. Without one, day is the
    // number of the week in the month, with 5 for the last.
    if (date.year != 0) {
        if (date.year != year)
            return std::nullopt;
        day = seconds_from_civil({.year = year, .month = date.month, .day = date.day});
    } else if (is_new_year(date)) {
        // Read as a weekday rule, this date would move to the first such weekday of January
        // instead of the 1st.
        day = seconds_from_civil({.year = year});
    } else {
        const std::int64_t first = seconds_from_civil({.year = year, .month = date.month});
        const int week = std::clamp<int>(date.day, 1, last_week);
        // First Sunday of November 2023: the 1st is a Wednesday (3), so (0 - 3 + 7) % 7 = 4 days
        // later, the 5th.
        int days = (date.day_of_week % days_per_week - day_of_week(first) + days_per_week) %
                       days_per_week +
                   (week - 1) * days_per_week;
        // A fifth week that the month does not have goes back to the last one that it has.
        while (civil_from_seconds(first + days * seconds_per_day).month != date.month)
            days -= days_per_week;
        day = first + days * seconds_per_day;
    }
    // A change written as 23:59:59.999 means midnight, so half a second or more rounds up to the
    // next second.
    return day + date.hour * seconds_per_hour + date.minute * seconds_per_minute + date.second +
           (date.milliseconds >= rounded_up_milliseconds);
}

tz_rule tz_registry_transitions(const tz_registry_record& record, bool dst_disabled,
                                std::int32_t total_bias) {
    RuleWriter writer;
    for (std::int64_t year = first_year; year <= last_year; ++year) {
        const ZoneRegistryRule& rule = rule_of_year(record, year);
        // The registry counts minutes west and the rule seconds east: 300 becomes -18000, and -60
        // becomes 3600.
        const auto offset = [](std::int64_t minutes_west) {
            return static_cast<std::int32_t>(-seconds_per_minute * minutes_west);
        };
        std::int32_t standard = offset(total_bias);
        std::optional<std::int64_t> starts, ends;
        // With daylight time disabled both dates stay empty, and total_bias alone gives the offset
        // for the whole range.
        if (!dst_disabled) {
            standard = offset(std::int64_t{rule.bias} + rule.standard_bias);
            starts = tz_rule_instant(rule.daylight_date, year);
            ends = tz_rule_instant(rule.standard_date, year);
        }
        // One date without the other brings no daylight time for that year.
        const bool has_daylight = starts && ends;
        const std::int32_t daylight = offset(std::int64_t{rule.bias} + rule.daylight_bias);
        const std::uint8_t standard_type = writer.type(standard, false);
        const std::uint8_t daylight_type = has_daylight ? writer.type(daylight, true) : 0;

        // In universal time.
        const std::int64_t start = has_daylight ? *starts - standard : 0;
        const std::int64_t end = has_daylight ? *ends - daylight : 0;
        // When the end comes before the start, as in the southern hemisphere, the year opens in
        // daylight time.
        std::uint8_t first_type = has_daylight && end < start ? daylight_type : standard_type;
        // Standard time that begins with the new year is placed below, at its own local instant.
        // Until then the type in force goes on, so that the push at 1 January universal time adds
        // nothing.
        if (has_daylight && year != first_year && is_new_year(rule.standard_date))
            first_type = writer.in_force();
        // The first year sets what holds before any transition. In later years the push matters
        // when the new year's rule opens with another type than the old one left.
        if (year == first_year)
            writer.start(first_type);
        else
            writer.push(first_type, seconds_from_civil({.year = year}));
        // push needs ascending instants, so the earlier change goes first. If both fall together,
        // the second branch lets daylight time replace the standard entry.
        if (has_daylight && start < end) {
            writer.push(daylight_type, start);
            writer.push(standard_type, end);
        } else if (has_daylight) {
            writer.push(standard_type, end);
            writer.push(daylight_type, start);
        }
    }
    return writer.rule();
}

FooterNames footer_names(std::string_view footer) { return FooterReader(footer).read(); }

// Either source may stand alone: without a file the result is the registry's rule with names
// added, and with one the file's types and transitions stay in place.
tz_rule merge_registry_rule(const std::optional<TzifZone>& file, const tz_rule& registry) {
    const FooterNames names = file ? footer_names(file->footer) : FooterNames{};
    tz_rule rule = file ? file->rule : tz_rule{};
    // A file without changes (such as "UTC", or one whose changes were set aside) does not say
    // when the registry's offsets begin: they hold from the start, as they do without a file.
    const bool file_has_changes = file && rule.transition_count > 0;
    // The least value lets every registry instant count as later when the file has no changes.
    std::int64_t last_instant = std::numeric_limits<std::int64_t>::min();
    std::uint32_t in_force = rule.default_type;
    if (file_has_changes) {
        last_instant = rule.instants[rule.transition_count - 1];
        in_force = rule.transition_types[rule.transition_count - 1];
    }

    // Maps the registry's type indices to those of the merged rule. An entry stays 0 when the type
    // table has no room.
    std::array<std::uint8_t, tz_rule::most_types> merged{};
    for (std::uint32_t index = registry.type_count; index-- > 0;) {
        const LocalTimeType& type = registry.types[index];
        const auto types = std::span(rule.types).first(rule.type_count);
        // The name is left out of the comparison, since registry types have none; a match takes
        // over the file's name.
        const auto found = std::ranges::find_if(types, [&](const LocalTimeType& known) {
            return known.utc_offset == type.utc_offset && known.is_dst == type.is_dst;
        });
        if (found != types.end()) {
            merged[index] = found - types.begin();
            continue;
        }
        if (rule.type_count == tz_rule::most_types)
            continue;
        std::string name = numeric_name(type.utc_offset);
        // A footer name is used only where its offset fits as well. The test for an empty name is
        // needed because the offset alone does not show whether the footer gave one. Other types
        // keep a name such as "+05".
        if (!type.is_dst && type.utc_offset == names.standard_offset && !names.standard.empty())
            name = names.standard;
        else if (type.is_dst && type.utc_offset == names.daylight_offset && !names.daylight.empty())
            name = names.daylight;
        rule.types[rule.type_count] = {.utc_offset = type.utc_offset,
                                       .is_dst = type.is_dst,
                                       .abbreviation_index = text_index(rule, name)};
        merged[index] = rule.type_count++;
    }
    // The default has to be translated too, as it is an index into the registry's types.
    if (!file_has_changes)
        in_force = rule.default_type = merged[registry.default_type];

    for (std::uint32_t index = 0; index < registry.transition_count; ++index) {
        const std::uint8_t type = merged[registry.transition_types[index]];
        // The file has precedence up to its last change. A later change to the type already in
        // force is skipped, so the registry's rule joins on without a needless transition.
        if (registry.instants[index] <= last_instant || type == in_force)
            continue;
        if (rule.transition_count == tz_rule::most_transitions)
            break;
        rule.instants[rule.transition_count] = registry.instants[index];
        rule.transition_types[rule.transition_count++] = type;
        // Updated for stored transitions alone, so the next comparison is with what the merged
        // rule really holds.
        in_force = type;
    }
    return rule;
}

}  // namespace ks::time
