// The desktop shortcut Kestrel.lnk, written by the shell's own link object.
#include "launcher/play/shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <algorithm>

#include "base/windows/system_error.h"

namespace ks::launcher {
namespace {

// Releases a COM interface with the object.
template <class Interface>
class Com {
public:
    Com() = default;
    Com(const Com&) = delete;
    ~Com() {
        if (pointer_)
            pointer_->Release();
    }

    Interface** out() { return &pointer_; }
    Interface* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    Interface* pointer_ = nullptr;
};

std::wstring with_backslashes(std::wstring path) {
    std::ranges::replace(path, L'/', L'\\');
    return path;
}

bool write_link(const std::wstring& file, const std::wstring& target) {
    Com<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out()))))
        return false;
    const std::wstring folder = target.substr(0, target.rfind(L'\\'));
    link->SetPath(target.c_str());
    link->SetArguments(L"--play");
    link->SetWorkingDirectory(folder.c_str());
    link->SetDescription(L"Starts the game without the launcher's screens");
    Com<IPersistFile> persisted;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persisted.out()))))
        return false;
    return SUCCEEDED(persisted->Save(file.c_str(), TRUE));
}

}  // namespace

// COM is set up for the calling thread for as long as the link takes, and undone again even when
// the thread had it already, which the call only counts.
ShortcutResult create_desktop_shortcut(const Path& desktop, const Path& launcher) {
    if (desktop.empty())
        return {false, "Windows names no desktop folder"};
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool written = write_link(with_backslashes((desktop / "Kestrel.lnk").native()),
                                    with_backslashes(launcher.native()));
    if (SUCCEEDED(initialised))
        CoUninitialize();
    if (!written)
        return {false, "Could not write to the desktop folder"};
    return {true, "On your desktop now"};
}

}  // namespace ks::launcher
