#include <windows.h>

#include "base/windows/handle.h"
#include "base/windows/system_error.h"
#include "launcher/update/updater.h"

namespace ks::launcher {

int relaunch_launcher(const std::string& exe) {
    // The program's path alone, quoted, inheriting no handle: the new launcher opens its own
    // window and streams, in our folder and with our environment.
    std::wstring command = L"\"" + windows::wide(exe) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        return -1;
    const windows::Handle process(started.hProcess), thread(started.hThread);
    DWORD code = 0;
    if (::WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.get(), &code))
        return -1;
    return static_cast<int>(code);
}

}  // namespace ks::launcher
