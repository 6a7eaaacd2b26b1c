// Windows names its zones by registry keys of its own; the system ICU (icu.dll, Windows 10 1903
// and later) translates between those and the IANA names. Without it no zone has an IANA name.
#include "platform/time_zone.h"

#include <mutex>

#include "base/env.h"
#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

using UErrorCode = int;  // ICU's status: above 0 is a failure
using WindowsToIana = std::int32_t(const char16_t* windows_id, std::int32_t length,
                                   const char* region, char16_t* id, std::int32_t capacity,
                                   UErrorCode* status);
using IanaToWindows = std::int32_t(const char16_t* id, std::int32_t length, char16_t* windows_id,
                                   std::int32_t capacity, UErrorCode* status);

constexpr std::int32_t most_id_units = 127;
constexpr std::int64_t seconds_from_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t file_time_units = 10'000'000;  // a second in 100 ns

class Icu {
public:
    static const Icu& instance() {
        [[clang::no_destroy]] static const Icu icu;
        return icu;
    }

    std::string iana_name(std::wstring_view windows_id) const {
        if (!to_iana_)
            return {};
        char16_t id[most_id_units + 1];
        UErrorCode status = 0;
        const std::int32_t length = to_iana_(reinterpret_cast<const char16_t*>(windows_id.data()),
                                             static_cast<std::int32_t>(windows_id.size()), nullptr,
                                             id, most_id_units, &status);
        if (status > 0 || length <= 0)
            return {};
        return windows::utf8(
            {reinterpret_cast<const wchar_t*>(id), static_cast<std::size_t>(length)});
    }

    std::wstring windows_id(std::string_view iana_name) const {
        const std::wstring wide = windows::wide(iana_name);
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
        to_iana_ = reinterpret_cast<WindowsToIana*>(
            reinterpret_cast<void*>(GetProcAddress(library_, "ucal_getTimeZoneIDForWindowsID")));
        to_windows_ = reinterpret_cast<IanaToWindows*>(
            reinterpret_cast<void*>(GetProcAddress(library_, "ucal_getWindowsTimeZoneID")));
    }

    HMODULE library_ = nullptr;
    WindowsToIana* to_iana_ = nullptr;
    IanaToWindows* to_windows_ = nullptr;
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

}  // namespace

LocalTimeZone local_time_zone() {
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    if (GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return {};
    LocalTimeZone local{.name = Icu::instance().iana_name(zone.TimeZoneKeyName)};
    if (!local.name.empty() && is_file(zoneinfo_folder() / local.name))
        local.file = zoneinfo_folder() / local.name;
    return local;
}

// Windows has no database of its own: one comes with the program, or with the tools it is built
// with.
Path zoneinfo_folder() {
    if (const auto folder = env::non_empty("KS_TZDIR"))
        return path_of(*folder);
    if (const auto folder = env::non_empty("TZDIR"))
        return path_of(*folder);
    const Path beside_the_program = Path("..") / "sysdata" / "zoneinfo";
    if (is_folder(beside_the_program))
        return beside_the_program;
    return Path("C:\\msys64\\usr\\share\\zoneinfo");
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
