// Windows names its zones by registry keys of its own, under which it keeps their rules; the system
// ICU (icu.dll, Windows 10 1903 and later) names the user's zone and translates IANA names into
// those keys. Without it the user's zone is "UTC" by name, its rules still the registry's.
#include "platform/time_zone.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <span>

#include "platform/windows/win32.h"
#include "platform/windows/zone_registry.h"

namespace ks::platform {
namespace {

using UErrorCode = int;  // ICU's status: above 0 is a failure
using IanaToWindows = std::int32_t(const char16_t* id, std::int32_t length, char16_t* windows_id,
                                   std::int32_t capacity, UErrorCode* status);
using DefaultZone = std::int32_t(char16_t* id, std::int32_t capacity, UErrorCode* status);

constexpr std::int32_t most_id_units = 127;
constexpr std::int32_t most_default_units = 64;
constexpr std::int32_t longest_location = 35;
constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t file_time_units = 10'000'000;  // a second in 100 ns

class Icu {
public:
    static const Icu& instance() {
        [[clang::no_destroy]] static const Icu icu;
        return icu;
    }

    // The IANA name of the user's zone, "UTC" when ICU cannot tell. Names are ASCII.
    std::string default_zone() const {
        char16_t id[most_default_units]{};
        UErrorCode status = 0;
        const std::int32_t length =
            default_zone_ ? default_zone_(id, most_default_units, &status) : 0;
        if (status > 0 || length < 1 || length > longest_location)
            return "UTC";
        std::string name(length, '\0');
        std::ranges::transform(std::span(id).first(length), name.begin(),
                               [](char16_t unit) { return static_cast<char>(unit & 0xFF); });
        return name;
    }

    // Whether it can turn IANA names into Windows's keys at all.
    bool translates() const { return to_windows_ != nullptr; }

    // Empty where ICU knows no zone of that name.
    std::wstring windows_id(std::string_view iana_name) const {
        const std::wstring wide = windows::wide(iana_name.substr(0, longest_location));
        if (!to_windows_)
            return {};
        char16_t id[most_id_units + 1];
        UErrorCode status = 0;
        const std::int32_t length =
            to_windows_(reinterpret_cast<const char16_t*>(wide.data()),
                        static_cast<std::int32_t>(wide.size()), id, most_id_units, &status);
        if (status > 0 || length <= 0)
            return {};
        return {reinterpret_cast<const wchar_t*>(id), static_cast<std::size_t>(length)};
    }

private:
    Icu() {
        library_ = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!library_)
            return;
        to_windows_ = reinterpret_cast<IanaToWindows*>(
            reinterpret_cast<void*>(GetProcAddress(library_, "ucal_getWindowsTimeZoneID")));
        default_zone_ = reinterpret_cast<DefaultZone*>(
            reinterpret_cast<void*>(GetProcAddress(library_, "ucal_getDefaultTimeZone")));
    }

    HMODULE library_ = nullptr;
    IanaToWindows* to_windows_ = nullptr;
    DefaultZone* default_zone_ = nullptr;
};

// The zone that system_local_time converts with: the user's, unless a ScopedSystemZone stands.
class ConversionZone {
public:
    static ConversionZone& instance() {
        [[clang::no_destroy]] static ConversionZone zone;
        return zone;
    }

    // False when no zone of the system has that key; nothing converts then.
    bool set(const std::optional<std::wstring>& key) {
        const std::scoped_lock lock(mutex_);
        chosen_.reset();
        known_ = true;
        if (!key)
            return true;
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        for (DWORD index = 0; EnumDynamicTimeZoneInformation(index, &zone) == ERROR_SUCCESS;
             ++index)
            if (*key == zone.TimeZoneKeyName) {
                chosen_ = zone;
                return true;
            }
        known_ = false;
        return false;
    }

    // The key of the zone that a ScopedSystemZone chose, if one did.
    std::optional<std::wstring> chosen_key() const {
        const std::scoped_lock lock(mutex_);
        if (!known_)
            return std::wstring();
        return chosen_ ? std::optional<std::wstring>(chosen_->TimeZoneKeyName) : std::nullopt;
    }

    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone() const {
        const std::scoped_lock lock(mutex_);
        if (!known_)
            return std::nullopt;
        if (chosen_)
            return chosen_;
        DYNAMIC_TIME_ZONE_INFORMATION own{};
        if (GetDynamicTimeZoneInformation(&own) == TIME_ZONE_ID_INVALID)
            return std::nullopt;
        return own;
    }

private:
    mutable std::mutex mutex_;
    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> chosen_;
    bool known_ = true;
};

std::int64_t seconds_of(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    const std::int64_t units = (std::int64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
    return units / file_time_units - seconds_from_1601_to_1970;
}

ZoneDate zone_date_of(const SYSTEMTIME& time) {
    return {time.wYear, time.wMonth,  time.wDayOfWeek, time.wDay,
            time.wHour, time.wMinute, time.wSecond,    time.wMilliseconds};
}

class SystemZoneValues final : public ZoneValues {
public:
    std::optional<std::uint32_t> number(const std::wstring& key,
                                        const std::wstring& name) const override {
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr,
                         &value, &size) != ERROR_SUCCESS)
            return std::nullopt;
        return value;
    }

    std::optional<Bytes> bytes(const std::wstring& key, const std::wstring& name) const override {
        DWORD size = 0;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_BINARY, nullptr,
                         nullptr, &size) != ERROR_SUCCESS)
            return std::nullopt;
        Bytes value(size);
        if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_BINARY, nullptr,
                         value.data(), &size) != ERROR_SUCCESS)
            return std::nullopt;
        value.resize(size);
        return value;
    }
};

// A "TZI" value: 44 bytes exactly.
bool read_rule(const ZoneValues& values, const std::wstring& key, const std::wstring& name,
               ZoneRegistryRule& rule) {
    const std::optional<Bytes> value = values.bytes(key, name);
    if (!value || value->size() != sizeof rule)
        return false;
    std::memcpy(&rule, value->data(), sizeof rule);
    return true;
}

}  // namespace

const ZoneValues& system_zone_values() {
    [[clang::no_destroy]] static const SystemZoneValues values;
    return values;
}

std::optional<tz_registry_record> tz_registry_rules(std::wstring_view key_name,
                                                    const ZoneValues& values) {
    constexpr std::size_t longest_key = 255;
    const std::wstring key =
        L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\" + std::wstring(key_name);
    tz_registry_record record{};
    if (key.size() > longest_key || !read_rule(values, key, L"TZI", record.rule))
        return std::nullopt;
    const std::wstring years = key + L"\\Dynamic DST";
    const std::optional<std::uint32_t> first = values.number(years, L"FirstEntry");
    if (!first)
        return record;
    const std::optional<std::uint32_t> last = values.number(years, L"LastEntry");
    record.first_year = last ? static_cast<std::int32_t>(*first) : 0;
    record.last_year = static_cast<std::int32_t>(last.value_or(0));
    if (record.last_year < record.first_year ||
        std::int64_t{record.last_year} - record.first_year >= tz_registry_record::most_years) {
        record.first_year = record.last_year = 0;
        return record;
    }
    for (std::int32_t year = record.first_year; year <= record.last_year; ++year) {
        const std::size_t slot = year - record.first_year;
        record.valid[slot] = read_rule(values, years, std::to_wstring(year), record.years[slot]);
    }
    return record;
}

tz_registry_record registry_record_of(const DYNAMIC_TIME_ZONE_INFORMATION& zone) {
    return {.rule = {.bias = zone.Bias,
                     .standard_bias = zone.StandardBias,
                     .daylight_bias = zone.DaylightBias,
                     .standard_date = zone_date_of(zone.StandardDate),
                     .daylight_date = zone_date_of(zone.DaylightDate)}};
}

// ICU names the zone; the registry, or failing it the system's account of the zone, gives its
// rules.
LocalTimeZone local_zone_of(std::string name, const DYNAMIC_TIME_ZONE_INFORMATION* zone,
                            const ZoneValues& values) {
    if (!zone)
        return {.name = std::move(name)};
    return {.name = std::move(name),
            .registry = RegistryZone{.record = tz_registry_rules(zone->TimeZoneKeyName, values)
                                                   .value_or(registry_record_of(*zone)),
                                     .dst_disabled = zone->DynamicDaylightTimeDisabled != FALSE,
                                     .total_bias = zone->Bias + zone->StandardBias}};
}

LocalTimeZone local_time_zone() {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    const bool described = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
    return local_zone_of(Icu::instance().default_zone(), described ? &zone : nullptr);
}

SystemZoneRules registry_rules_of(std::string_view iana_name) {
    const Icu& icu = Icu::instance();
    if (!icu.translates())
        return {};
    const std::wstring key = icu.windows_id(iana_name);
    return {.translates = true, .record = key.empty() ? std::nullopt : tz_registry_rules(key)};
}

// Windows has no database of its own: one comes with the program, or with the tools it is built
// with, which keep it here.
Path zoneinfo_folder() { return Path("C:\\msys64\\usr\\share\\zoneinfo"); }

// "folder\name" within the 259 characters that a path of Windows may have, counted as Windows
// counts them: in UTF-16 units.
std::optional<Path> zone_file(const Path& folder, std::string_view location) {
    constexpr std::size_t longest_path = 259;
    std::string path = text_of(folder) + '\\' + std::string(location);
    if (windows::wide(path).size() > longest_path)
        return std::nullopt;
    std::ranges::replace(path, '/', '\\');
    return path_of(path);
}

std::optional<SystemLocalTime> system_local_time(std::int64_t instant) {
    std::optional<DYNAMIC_TIME_ZONE_INFORMATION> zone = ConversionZone::instance().zone();
    if (!zone || instant < -seconds_from_1601_to_1970)
        return std::nullopt;
    const std::int64_t units = (instant + seconds_from_1601_to_1970) * file_time_units;
    const FILETIME file{static_cast<DWORD>(units), static_cast<DWORD>(units >> 32)};
    // The rules of the year, then the conversion by them: what SystemTimeToTzSpecificLocalTimeEx
    // does in one call, which Wine lacks.
    SYSTEMTIME universal{};
    SYSTEMTIME local{};
    TIME_ZONE_INFORMATION rules{};
    if (!FileTimeToSystemTime(&file, &universal) ||
        !GetTimeZoneInformationForYear(universal.wYear, &*zone, &rules) ||
        !SystemTimeToTzSpecificLocalTime(&rules, &universal, &local))
        return std::nullopt;
    const std::int64_t local_seconds = seconds_of(local);
    // Minutes west of UTC, as Windows counts them.
    const std::int64_t standard_offset = -60 * std::int64_t{rules.Bias + rules.StandardBias};
    return SystemLocalTime{.time = civil_from_seconds(local_seconds),
                           .day_of_week = local.wDayOfWeek,
                           .day_of_year = day_of_year(local_seconds),
                           .is_dst = local_seconds - instant != standard_offset};
}

// The zone is named by its IANA name, which the system ICU turns into Windows's key. The key of
// the zone chosen before is kept, in UTF-8, to be chosen again.
ScopedSystemZone::ScopedSystemZone(const std::string& name) {
    if (const std::optional<std::wstring> key = ConversionZone::instance().chosen_key())
        previous_ = windows::utf8(*key);
    ConversionZone::instance().set(Icu::instance().windows_id(name));
}

ScopedSystemZone::~ScopedSystemZone() {
    ConversionZone::instance().set(previous_ ? std::optional(windows::wide(*previous_))
                                             : std::nullopt);
}

}  // namespace ks::platform
