/*
 * Loads libraries, looks up their symbols and lists the modules of the process. The ways of
 * opening differ in where the system searches, and each hands its module handle to a Library,
 * whose destructor gives that reference back. A failed load leaves the system's number in a
 * per-thread variable, which last_load_error reads. The module lists are built from bare handles
 * that hold no reference.
 */
#include "platform/library.h"

#include <fmt/format.h>

#include "platform/windows/win32.h"

#include <psapi.h>

namespace ks::platform {
namespace {

std::filesystem::path module_path(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), path.size());
        // A path that does not fit is cut, and the length returned is then the buffer's size, so
        // only a smaller length proves the path whole: 260 from a buffer of 260 makes it try again
        // with 520. A failure returns 0 and gives an empty path.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

Module module_of(HMODULE module) {
    MODULEINFO info{};
    GetModuleInformation(GetCurrentProcess(), module, &info, sizeof info);
    return {windows::utf8(module_path(module).filename().native()),
            reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll), info.SizeOfImage};
}

// The program's own module comes first.
std::vector<HMODULE> process_modules() {
    std::vector<HMODULE> modules(256);
    for (;;) {
        DWORD needed = 0;
        const DWORD size = static_cast<DWORD>(modules.size() * sizeof(HMODULE));
        if (!EnumProcessModules(GetCurrentProcess(), modules.data(), size, &needed))
            return {};
        // The need is in bytes: with 8-byte handles the first try has room for 2048, and a need of
        // 2400 grows the list to 300 handles. It is asked again in a loop because more modules may
        // load in between.
        if (needed <= size) {
            modules.resize(needed / sizeof(HMODULE));
            return modules;
        }
        modules.resize(needed / sizeof(HMODULE));
    }
}

// A load that succeeds does not reset it, so it means something only right after a failed one on
// the same thread.
constinit thread_local DWORD load_error = 0;

// Keeps the system's number for the load that just failed. The system's own text does not name
// the library.
Failure load_failure(std::wstring_view name) {
    // Read before the text is made, since the conversions may call the system and change the
    // number.
    load_error = GetLastError();
    return fail("{}: {}", windows::utf8(name), windows::windows_failure(load_error).error());
}

}  // namespace

Result<Library> Library::open(const std::string& name) {
    const std::wstring wide = windows::wide(name);
    const HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, 0);
    if (!module)
        return load_failure(wide);
    return Library(module);
}

Result<Library> Library::open_from_system(const std::string& name) {
    const std::wstring wide = windows::wide(name);
    // A bare name is looked for in the system folder only, so a file of the same name beside the
    // program is not taken.
    const HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return load_failure(wide);
    return Library(module);
}

Result<Library> Library::open_in_its_folder(const Path& path) {
    // With this flag the libraries that this one needs are looked for in its own folder instead of
    // the program's. The system defines that only for an absolute path.
    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return load_failure(path.native());
    return Library(module);
}

unsigned long last_load_error() { return load_error; }

Result<Library> Library::holding(const void* address) {
    HMODULE module = nullptr;
    // The flag makes the name parameter an address anywhere inside the module. The call also adds
    // a reference, which the returned Library gives back.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            static_cast<const wchar_t*>(address), &module))
        return fail("no library is loaded at {}", address);
    return Library(module);
}

Library::~Library() {
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

void* Library::address_of(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string library_file_name(const std::string& name) { return name + ".dll"; }

std::vector<Module> loaded_modules() {
    std::vector<Module> modules;
    for (const HMODULE module : process_modules())
        modules.push_back(module_of(module));
    return modules;
}

// A module's addresses are offsets from where it was loaded.
void for_each_loaded_object(const std::function<void(const LoadedObject&)>& visit) {
    for (const HMODULE module : process_modules()) {
        const Module loaded = module_of(module);
        visit({loaded, module_path(module), loaded.base});
    }
}

void prefetch_module(const Module& module) {
    // Only a hint, so its result is ignored: pages not read ahead are read when first touched.
    WIN32_MEMORY_RANGE_ENTRY range{reinterpret_cast<void*>(module.base), module.size};
    PrefetchVirtualMemory(GetCurrentProcess(), 1, &range, 0);
}

}  // namespace ks::platform
