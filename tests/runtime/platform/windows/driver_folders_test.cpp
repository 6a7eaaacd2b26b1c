/*
 * Writes real values below HKEY_LOCAL_MACHINE and checks what the lookups read back, so the tests
 * need the right to write there. A setting lives as long as its MachineSetting object, whose scope
 * decides when the lookup can find it.
 */
#include "platform/driver_folders.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "base/windows/system_error.h"

namespace ks::platform {
namespace {

// Sets a text value below the local-machine root, and removes what it made.
class MachineSetting {
public:
    MachineSetting(std::string key, const std::string& value, const std::wstring& text)
        : key_(std::move(key)) {
        const std::wstring name = windows::wide(value);
        // The call creates the key if it is missing. The size is in bytes and includes the ending
        // zero.
        EXPECT_EQ(
            ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, windows::wide(key_).c_str(), name.c_str(), REG_SZ,
                              text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
    }
    // Deletes the key with everything below it, but leaves parent keys that were created on the
    // way.
    ~MachineSetting() { ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, windows::wide(key_).c_str()); }

private:
    std::string key_;
};

TEST(DriverFolders, ReadsATextOfTheMachinesSettingsWithinItsLimit) {
    const std::string key = R"(Software\Kestrel tests\driver)";
    const MachineSetting setting(key, "Folder", L"C:\\Drivers\\Größe");
    EXPECT_EQ(machine_setting_text(key, "Folder", 520), "C:\\Drivers\\Größe");
    // 16 characters and the zero are 34 bytes.
    EXPECT_EQ(machine_setting_text(key, "Folder", 34), "C:\\Drivers\\Größe");
    // 32 bytes would hold the 16 characters alone, so this shows that the limit counts the zero
    // too.
    EXPECT_EQ(machine_setting_text(key, "Folder", 32), std::nullopt) << "longer than allowed";
    EXPECT_EQ(machine_setting_text(key, "Other", 520), std::nullopt);
    EXPECT_EQ(machine_setting_text(R"(Software\Kestrel tests\none)", "Folder", 520), std::nullopt);
}

TEST(DriverFolders, TheNgxRuntimeIsWhereTheDisplayDriverSays) {
    const std::wstring driver = LR"(System\CurrentControlSet\Services\nvlddmkm)";
    HKEY found = nullptr;
    // The key must not exist beforehand, because the test ends by deleting it as a whole, which
    // would wipe the settings of an installed driver.
    ASSERT_NE(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, driver.c_str(), 0, KEY_READ, &found),
              ERROR_SUCCESS)
        << "this machine has an NVIDIA driver";
    const std::string key = R"(System\CurrentControlSet\Services\nvlddmkm\NGXCore)";
    EXPECT_EQ(ngx_runtime_folder(), std::nullopt);
    {
        const MachineSetting setting(key, "NGXPath", L"C:\\Windows\\System32\\DriverStore\\ngx");
        EXPECT_EQ(ngx_runtime_folder(), Path(L"C:\\Windows\\System32\\DriverStore\\ngx"));
    }
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, driver.c_str());
}

}  // namespace
}  // namespace ks::platform
