/*
 * Loads a driver's library from the system folder or by its path, and looks up folders that the
 * registry names.
 */
#include "platform/driver_library.h"

#include "platform/windows/win32.h"

namespace ks::platform {

std::expected<Library, LoadFailure> open_driver_library(const std::filesystem::path& path,
                                                        LibrarySearch search) {
    // With the altered search path, the libraries that this one depends on are looked for in its
    // own folder first.
    const DWORD flags = search == LibrarySearch::system_folder ? LOAD_LIBRARY_SEARCH_SYSTEM32
                                                               : LOAD_WITH_ALTERED_SEARCH_PATH;
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, flags);
    if (!module) {
        const DWORD code = GetLastError();
        return std::unexpected(
            LoadFailure{.code = code, .text = windows::windows_failure(code).error()});
    }
    // The library object takes a reference of its own to the module, and ours goes.
    Result<Library> held = Library::holding(module);
    // Dropped before the check, so that our reference goes on failure too; on success the one in
    // `held` keeps the module loaded.
    FreeLibrary(module);
    if (!held)
        return std::unexpected(LoadFailure{.text = held.error()});
    return *std::move(held);
}

std::optional<std::filesystem::path> machine_registry_folder(const std::string& key,
                                                             const std::string& value) {
    wchar_t folder[MAX_PATH] = {};
    // In bytes, not characters: a longer value makes the call fail and gives nothing.
    DWORD bytes = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, windows::wide(key).c_str(), windows::wide(value).c_str(),
                     RRF_RT_REG_SZ, nullptr, folder, &bytes) != ERROR_SUCCESS ||
        folder[0] == L'\0')
        return std::nullopt;
    return std::filesystem::path(folder);
}

}  // namespace ks::platform
