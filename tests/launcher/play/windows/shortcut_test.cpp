/*
 * Makes desktop links with create_desktop_shortcut and reads them back through the shell's COM
 * objects, so the checks see what Windows itself would open. The first two tests call the function
 * directly, for a link that is written and for folders that cannot take one. The last goes through
 * ViewModel, whose host names the desktop folder, and reads the result in the same way. The links
 * that get written land in scratch folders.
 */
#include "launcher/play/shortcut.h"

// Before the system's headers, whose "far" is a macro.
#include "launcher/model/view_model.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include "launcher/jobs/paths.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

// What read_link found. The texts stay empty when the link could not be loaded, so a failed read
// shows up as a mismatch in the caller's comparisons.
struct Link {
    std::wstring path, arguments, folder, description;
};

// The shell's own reading of a link file.
Link read_link(const Path& file) {
    Link link;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW* shell_link = nullptr;
    IPersistFile* persisted = nullptr;
    // Each step needs the interface the one before it produced. The first failure ends the chain
    // and leaves the later pointers null.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell_link))) &&
        SUCCEEDED(
            shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persisted))) &&
        SUCCEEDED(persisted->Load(file.c_str(), STGM_READ))) {
        // One buffer serves all four reads, so each text is copied into the link before the next
        // call overwrites it.
        wchar_t text[MAX_PATH];
        shell_link->GetPath(text, MAX_PATH, nullptr, 0);
        link.path = text;
        shell_link->GetArguments(text, MAX_PATH);
        link.arguments = text;
        shell_link->GetWorkingDirectory(text, MAX_PATH);
        link.folder = text;
        shell_link->GetDescription(text, MAX_PATH);
        link.description = text;
    }
    // Released outside the branch because the chain can fail with one or both interfaces already
    // held, and before CoUninitialize, which ends COM on this thread.
    if (persisted)
        persisted->Release();
    if (shell_link)
        shell_link->Release();
    CoUninitialize();
    return link;
}

TEST(DesktopShortcut, IsAShellLinkThatPlays) {
    const test::Scratch desktop;
    const Path launcher = desktop.write("Kestrel Games/kestrel-launcher.exe", "");
    const ShortcutResult result = create_desktop_shortcut(desktop.path(), launcher);
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.message, "On your desktop now");

    const Link link = read_link(desktop / "Kestrel.lnk");
    EXPECT_EQ(Path(link.path), launcher.lexically_normal());
    EXPECT_EQ(link.arguments, L"--play");
    EXPECT_EQ(Path(link.folder), launcher.parent_path().lexically_normal());
    EXPECT_EQ(link.description, L"Starts the game without the launcher's screens");

    // The link from the first call is still there, so this call has to replace it and still report
    // success.
    EXPECT_TRUE(create_desktop_shortcut(desktop.path(), launcher).written) << "written over";
}

TEST(DesktopShortcut, SaysWhyItWasNotWritten) {
    const ShortcutResult nowhere = create_desktop_shortcut({}, "C:\\kestrel-launcher.exe");
    EXPECT_FALSE(nowhere.written);
    EXPECT_EQ(nowhere.message, "Windows names no desktop folder");
    const ShortcutResult missing =
        create_desktop_shortcut("C:\\no\\such\\folder", "C:\\kestrel-launcher.exe");
    EXPECT_FALSE(missing.written);
    EXPECT_EQ(missing.message, "Could not write to the desktop folder");
}

// The desktop as SDL names it: UTF-8 text that ends in a separator.
class DesktopHost final : public ModelHost {
public:
    explicit DesktopHost(std::string folder) : folder_(std::move(folder)) {}
    std::string desktop_folder() override { return folder_; }

private:
    std::string folder_;
};

// Through the settings screen's own event, on a desktop whose name the system's code page cannot
// spell, pointing at the repository's launcher when it holds one, else at the running program.
TEST(DesktopShortcut, ComesFromTheSettingsScreenOntoAnyDesktop) {
    const test::Scratch folder;
    // The closing separator lets the link's name be appended as plain text further down.
    const std::string desktop = utf8_path(folder.path()) + "/Зоя 雪/Desktop/";
    ASSERT_TRUE(std::filesystem::create_directories(path_of_utf8(desktop)));
    const Path running = folder.write("build/kestrel-launcher.exe", "");
    const LauncherPaths paths = resolve_paths({}, utf8_path(running), {}).paths;

    // The order matters: the first pass must run before the repository's launcher is written,
    // since that file then stays in the folder.
    for (const bool in_repository : {false, true}) {
        const Path expected = in_repository ? folder.write("kestrel-launcher.exe", "") : running;
        DesktopHost host(desktop);
        ViewModel model({.paths = paths}, host);
        model.create_shortcut();
        EXPECT_EQ(model.vars().shortcut_note, "On your desktop now") << in_repository;
        const Link link = read_link(path_of_utf8(desktop + "Kestrel.lnk"));
        EXPECT_EQ(Path(link.path), expected.lexically_normal()) << in_repository;
        EXPECT_EQ(link.arguments, L"--play");
    }
}

}  // namespace
}  // namespace ks::launcher
