/*
 * Parses a POSIX TZ rule and writes its yearly clock changes into a tz_rule as single transitions.
 * extend_by_posix_rule has Parser read the whole text before it touches the rule, so malformed
 * text changes nothing. append_transitions then computes the two changes of a year in local time,
 * converts them to universal time and stores those after the last known transition that alter the
 * type in force.
 */
#include "services/time/posix_rule.h"

#include <map>
#include <optional>

#include "base/take.h"
#include "base/text.h"

namespace ks::time {
namespace {

constexpr int days_per_week = 7;

// When in the year the clocks change.
struct Change {
    // Written as a bare number, as J and a number, and as M with month, week and weekday. The
    // first counts 29 February when there is one; the second does not.
    enum class Form { day_from_zero, day_without_leap_day, weekday_of_month };

    Form form = Form::day_from_zero;
    int day = 0;  // of the year, or of the week
    int month = 1;
    int week = 1;  // 5 is the last
    // Two o'clock holds when the text has no "/time" part.
    std::int32_t time = 2 * seconds_per_hour;

    // By the clocks as they are before the change.
    std::int64_t local_time_in(std::int64_t year) const {
        // The two forms that count days leave month at 1, so for them this is 1 January.
        const std::int64_t first = seconds_from_civil({.year = year, .month = month});
        const auto month_after = [&](int days) {
            return civil_from_seconds(first + days * seconds_per_day).month;
        };
        int days = day;
        if (form == Form::weekday_of_month) {
            // Goes to the first such weekday of the month, then on by whole weeks. M3.5.0 in 2023:
            // 1 March is a Wednesday (3), so (0 - 3 + 7) % 7 = 4, plus 28 makes 32.
            days = (day - day_of_week(first) + days_per_week) % days_per_week +
                   (week - 1) * days_per_week;
            // Week 5 may run into the next month. In the example day 32 is 2 April, and a week
            // less gives 25 days after the 1st, 26 March. One step is enough: the most is 34, and
            // 27 days after the 1st lies within any month.
            days -= month_after(days) != month ? days_per_week : 0;
        } else if (form == Form::day_without_leap_day) {
            constexpr int leap_day = 31 + 28;
            // 59 days after 1 January is 29 February in a leap year and 1 March in others.
            const bool is_leap_year = month_after(leap_day) == 2;
            // J60 is 1 March in any year: 59 days after 1 January, or 60 when a leap day lies
            // before it.
            days = day - 1 + (is_leap_year && day > leap_day);
        }
        return first + days * seconds_per_day + time;
    }
};

struct Season {
    std::string_view name;
    std::int32_t utc_offset = 0;
    Change start;
};

struct PosixRule {
    Season standard;
    std::optional<Season> daylight;
};

// Consumes text_ from the front. An error clears sound_ and parsing runs on with harmless values,
// so the outcome is tested once, at the end of parse.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<PosixRule> parse() {
        // Initialisers in braces run from left to right, so the name is taken before the offset.
        // POSIX writes offsets west of Greenwich as positive, hence the minus: "CET-1" gives
        // +3600.
        PosixRule rule{.standard = {.name = name(), .utc_offset = -duration()}};
        if (!text_.empty()) {
            Season& daylight = rule.daylight.emplace(Season{.name = name()});
            // A comma or the end right after the name means no offset of its own: CEST then gets
            // 3600 + 3600 = 7200.
            const bool has_offset = !text_.empty() && !text_.starts_with(',');
            daylight.utc_offset =
                has_offset ? -duration() : rule.standard.utc_offset + seconds_per_hour;
            if (text_.empty())
                text_ = customary_changes;
            daylight.start = change();
            rule.standard.start = change();
        }
        // Text left over after the second change is an error as well.
        return sound_ && text_.empty() ? std::optional(rule) : std::nullopt;
    }

private:
    static constexpr std::string_view customary_changes = ",M3.2.0,M11.1.0";

    void expect(char letter) { sound_ &= take_letter(text_, letter); }

    int number(int least, int most) {
        const std::optional<int> value = parse_integer<int>(take_run(text_, decimal_digits));
        // A missing number is an empty optional, which compares below any value and so fails the
        // first test. After an error the least value is returned, which keeps later arithmetic in
        // range.
        sound_ &= value >= least && value <= most;
        return sound_ ? *value : least;
    }

    std::string_view name() {
        const bool quoted = take_letter(text_, '<');
        // An unquoted name ends at a sign, a comma or a digit; a quoted one may contain them, as
        // in "<+03>-3".
        const auto name = take(text_, text_.find_first_of(quoted ? ">" : "+-,0123456789"));
        if (quoted)
            expect('>');
        sound_ &= !name.empty();
        return name;
    }

    // Reads hours up to 167, with optional minutes and seconds. The sign covers the whole: "-1:30"
    // is -5400. Callers negate it for an offset but use it as it is for the time of a change,
    // which may thus fall on another day.
    std::int32_t duration() {
        const int sign = !take_letter(text_, '+') && take_letter(text_, '-') ? -1 : 1;
        std::int32_t seconds = number(0, 24 * days_per_week - 1) * seconds_per_hour;
        if (take_letter(text_, ':'))
            seconds += number(0, 59) * seconds_per_minute;
        if (take_letter(text_, ':'))
            seconds += number(0, 59);
        return sign * seconds;
    }

    Change change() {
        expect(',');
        Change change;
        if (take_letter(text_, 'M')) {
            change.form = Change::Form::weekday_of_month;
            change.month = number(1, 12);
            expect('.');
            change.week = number(1, 5);
            expect('.');
            change.day = number(0, days_per_week - 1);
        } else if (take_letter(text_, 'J')) {
            change.form = Change::Form::day_without_leap_day;
            change.day = number(1, 365);
        } else {
            change.day = number(0, 365);
        }
        if (take_letter(text_, '/'))
            change.time = duration();
        return change;
    }

    std::string_view text_;
    bool sound_ = true;
};

// 0 when the text has no room for it.
std::uint32_t find_or_add_abbreviation(tz_rule& rule, std::string_view name) {
    // With the terminator included, a name matches only up to its end. It may still be the tail of
    // a longer one: "ST" is found at index 2 of "CEST".
    const std::string entry = std::string(name) + '\0';
    const std::size_t found = std::string_view(rule.text.data(), rule.text_length).find(entry);
    if (found != std::string_view::npos)
        return found;
    if (rule.text_length + entry.size() >= tz_rule::most_text)
        return 0;
    entry.copy(&rule.text[rule.text_length], entry.size());
    return std::exchange(rule.text_length, rule.text_length + entry.size());
}

// 0 when the rule has no room for it.
std::uint8_t find_or_add_type(tz_rule& rule, const Season& season, bool is_dst) {
    // Runs from the newest type down, so of several equal ones the last is used.
    for (std::uint32_t index = rule.type_count; index-- > 0;) {
        const LocalTimeType& type = rule.types[index];
        if (type.utc_offset == season.utc_offset && type.is_dst == is_dst &&
            rule.abbreviation(type) == season.name)
            return index;
    }
    if (rule.type_count == tz_rule::most_types)
        return 0;
    rule.types[rule.type_count] = {
        .utc_offset = season.utc_offset,
        .is_dst = is_dst,
        .abbreviation_index = find_or_add_abbreviation(rule, season.name)};
    return rule.type_count++;
}

void append_transitions(tz_rule& rule, const Season& standard, const Season& daylight) {
    const std::uint8_t standard_type = find_or_add_type(rule, standard, false);
    const std::uint8_t daylight_type = find_or_add_type(rule, daylight, true);
    // An empty rule starts from 1969, which takes in the changes from that year on.
    const PosixTime last =
        rule.transition_count != 0 ? rule.transitions().back() : seconds_from_civil({.year = 1969});
    const std::int64_t first_year = civil_from_seconds(last).year;
    // A last transition whose year does not fit CalendarTime cannot be continued, so the rule
    // stays as long as it is.
    if (!std::in_range<decltype(CalendarTime::year)>(first_year))
        return;

    // Daylight time that lasts all year ends at the instant at which it starts again: the later
    // entry wins, and the very last one has nothing to undo it.
    std::map<PosixTime, std::uint8_t> changes;
    // Two changes a year for one year more than half the capacity: enough to fill the rule even if
    // the first year's changes are not after last.
    for (std::int64_t year = first_year; year <= first_year + tz_rule::most_transitions / 2;
         ++year) {
        // The clocks show the old offset until the change, so the start of daylight time is
        // converted with the standard offset and its end with the daylight one. For
        // "CET-1CEST,M3.5.0,M10.5.0/3" both come to 01:00 universal time.
        changes[daylight.start.local_time_in(year) - standard.utc_offset] = daylight_type;
        changes[standard.start.local_time_in(year) - daylight.utc_offset] = standard_type;
    }
    changes.erase(std::prev(changes.end()));

    for (const auto& [instant, type] : changes) {
        // The map yields the instants in order, and type_at already sees what earlier turns have
        // stored. A change to the type in force is left out, so it takes up no room.
        if (instant > last && &rule.type_at(instant) != &rule.types[type] &&
            rule.transition_count < tz_rule::most_transitions) {
            rule.instants[rule.transition_count] = instant;
            rule.transition_types[rule.transition_count++] = type;
        }
    }
}

}  // namespace

bool extend_by_posix_rule(tz_rule& rule, std::string_view text) {
    const std::optional<PosixRule> parsed = Parser(text).parse();
    if (!parsed)
        return false;
    // Without transitions the rule consists of its default type, which must then be standard time.
    // A rule that has some keeps its own default.
    if (rule.transition_count == 0)
        rule.default_type = find_or_add_type(rule, parsed->standard, false);
    if (parsed->daylight)
        append_transitions(rule, parsed->standard, *parsed->daylight);
    return true;
}

}  // namespace ks::time
