/*
 * Reads text values from the machine-wide registry hive and turns one of them into the folder of
 * the NGX runtime; an absent, overlong or empty value gives nothing.
 */
#include "platform/driver_folders.h"

#include <windows.h>

#include "base/windows/system_error.h"

namespace ks::platform {
namespace {

// The display driver's service names the folder of the NGX runtime that came with it.
constexpr auto ngx_key = R"(System\CurrentControlSet\Services\nvlddmkm\NGXCore)";
constexpr auto ngx_value = "NGXPath";
constexpr std::size_t ngx_most_bytes = 520;

}  // namespace

std::optional<std::string> machine_setting_text(const std::string& key, const std::string& value,
                                                std::size_t most_bytes) {
    // The registry counts in bytes, the string in wide characters: 520 bytes give 260 characters,
    // plus one that stays zero. The size that comes back includes the terminator, so wcsnlen cuts
    // the text at its first zero.
    std::wstring text(most_bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = DWORD(most_bytes);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, windows::wide(key).c_str(), windows::wide(value).c_str(),
                       RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    return windows::utf8(text);
}

std::optional<Path> ngx_runtime_folder() {
    const std::optional<std::string> folder =
        machine_setting_text(ngx_key, ngx_value, ngx_most_bytes);
    if (!folder || folder->empty())
        return std::nullopt;
    return Path(windows::wide(*folder));
}

}  // namespace ks::platform
