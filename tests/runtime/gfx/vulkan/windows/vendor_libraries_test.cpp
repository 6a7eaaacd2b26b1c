// The vendors' libraries as Windows finds and loads them: the player's copies beside the launcher
// or the host, and NGX's runtime from the system's folder or the display driver's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "gfx/vulkan/upscale/dlss.h"
#include "gfx/vulkan/upscale/vendor_library.h"
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in_names.h"
#include "tests/runtime/gfx/vulkan/windows/support.h"
#include "tests/support/support.h"

// Last: its macros would change the names of the renderer's headers.
#include <windows.h>

namespace ks::gfx::vk {
namespace {

using testing::HasSubstr;

// The folder of the program, as the system names its file.
Path module_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring_view text(path, length);
    return Path(std::wstring(text.substr(0, text.rfind(L'\\'))));
}

// The launcher's folder is the parent of the host's, and the player's copies are looked for there
// first.
TEST(VendorFolders, AreTheProgramsParentFolderThenItsOwn) {
    const Path program = module_folder();
    const Path parent = Path(program.native().substr(0, program.native().rfind(L'\\')));
    ASSERT_EQ(vendor_folders(), (std::vector<Path>{parent, program}));

    const std::string name = test::own_library_name("vendor");
    LibraryFinder absent(name, vendor_folders());
    EXPECT_FALSE(absent.find());
    const test::Planted host(program / name, KS_STAND_IN);
    {
        LibraryFinder finder(name, vendor_folders());
        ASSERT_TRUE(finder.find());
        EXPECT_EQ(finder.folder(), program);
    }
    EXPECT_TRUE(absent.find()) << "looked for again";
    const test::Planted launcher(parent / name, KS_STAND_IN);
    LibraryFinder finder(name, vendor_folders());
    ASSERT_TRUE(finder.find());
    EXPECT_EQ(finder.folder(), parent);
}

// NGX's runtime is a system library: taken by name from the system's folder alone, never from
// beside the program; without it, from the folder that the display driver names.
TEST(NgxRuntime, ComesFromTheSystemsFolderElseFromTheDisplayDriversFolder) {
    ks::test::Scratch scratch;
    const Path dlss_folder = scratch / test::odd_name;
    ASSERT_TRUE(make_folders(dlss_folder));
    ASSERT_TRUE(write_file(dlss_folder / test::stand_in_ngx().dlss, {}));
    const Path driver_folder = scratch / "driver" / test::odd_name;
    ASSERT_TRUE(make_folders(driver_folder));
    wchar_t system[MAX_PATH];
    ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);

    struct Case {
        const char* what;
        std::function<Path()> folder;  // where the runtime lies
        bool driver_tells;             // the display driver names its folder
        bool started;
    };
    const Case cases[] = {
        {"the system's folder", [&] { return Path(system); }, false, true},
        {"beside the program", [] { return module_folder(); }, false, false},
        {"the driver's folder", [&] { return driver_folder; }, true, true},
        {"the driver's folder, untold", [&] { return driver_folder; }, false, false},
        {"the driver names another folder", [&] { return scratch / "driver"; }, true, false},
    };
    for (const Case& c : cases) {
        NgxNames names = test::stand_in_ngx();
        const std::string runtime = test::own_library_name("ngx");
        names.runtimes = {"ks_absent_runtime.dll", runtime.c_str()};
        const test::Planted planted(c.folder() / runtime, KS_STAND_IN);
        int asked = 0;
        const auto told = [&]() -> std::optional<Path> {
            ++asked;
            return c.driver_tells ? std::optional(driver_folder) : std::nullopt;
        };
        test::Printed printed;
        {
            const VendorDevice device{.vendor_id = nvidia_vendor, .made_for_ngx = true};
            DlssUpscaler dlss(device, {}, names, {dlss_folder}, {}, told);
            EXPECT_EQ(dlss.start(), c.started) << c.what;
        }
        const std::string text = printed.take();
        if (c.started) {
            EXPECT_THAT(text, HasSubstr("nvn_vk_dlss: NGX ready, DLSS available (the player's " +
                                        std::string(names.dlss) + " in " + text_of(dlss_folder)))
                << c.what;
        } else {
            EXPECT_THAT(text, HasSubstr("the NVIDIA driver's NGX runtime (ks_absent_runtime.dll) "
                                        "was not found"))
                << c.what;
        }
        EXPECT_EQ(asked, c.folder() == Path(system) ? 0 : 1)
            << c.what << ": the driver's folder is asked only when the system's has none";
    }
}

}  // namespace
}  // namespace ks::gfx::vk
