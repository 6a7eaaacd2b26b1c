// AMD's FidelityFX loader as Windows loads it: from a folder of any name, with the system's number
// for a load that failed; and AMD's UTF-16 messages in the log.
#include <gtest/gtest.h>

#include "base/windows/system_error.h"
#include "gfx/vulkan/upscale/amd_runtime.h"
#include "tests/runtime/gfx/vulkan/upscale/stand_in/stand_in_names.h"
#include "tests/runtime/gfx/vulkan/windows/support.h"
#include "tests/support/support.h"

// Last: its macros would change the names of the renderer's headers.
#include <windows.h>

namespace ks::gfx::vk {
namespace {

using test::stand_in_amd;

// Loaded with its folder searched first, where its modules lie; a file that is no library is
// named with the number the system gives for it.
TEST(AmdLoader, LoadsFromItsFolderAndNamesTheSystemsNumberWhenItCannot) {
    ks::test::Scratch scratch;
    const Path folder = scratch / test::odd_name;
    ASSERT_TRUE(make_folders(folder));
    {
        const test::Planted loader(folder / stand_in_amd.loader, KS_STAND_IN);
        AmdRuntime runtime(stand_in_amd, {folder});
        EXPECT_EQ(runtime.load(), std::nullopt);
        EXPECT_NE(runtime.calls().dispatch, nullptr);
        EXPECT_EQ(runtime.folder_text(), text_of(folder));
    }

    const AmdNames names;
    const Path broken = folder / names.loader;
    ASSERT_TRUE(write_text(broken, "not a library"));
    ASSERT_EQ(LoadLibraryExW(broken.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr);
    const DWORD number = GetLastError();
    test::Printed printed;
    AmdRuntime runtime(names, {folder});
    EXPECT_EQ(runtime.load(), "amd_fidelityfx_loader_vk.dll did not load");
    EXPECT_EQ(printed.take(),
              fmt::format("nvn_vk_fsr4: LoadLibrary of amd_fidelityfx_loader_vk.dll: error {}\n",
                          number));
}

// AMD's messages are UTF-16: each letter reaches the log as UTF-8.
TEST(AmdMessages, ReachTheLogInUtf8) {
    const wchar_t lone[] = {L'a', wchar_t(0xD83C), L'b', 0};
    const struct {
        const wchar_t* text;
        std::string printed;
    } cases[] = {
        {L"plain", "plain"},
        {L"Gr\u00f6\u00dfe \u2713",
         "Gr\xC3\xB6\xC3\x9F"
         "e \xE2\x9C\x93"},
        {L"\U0001F3AE pad", "\xF0\x9F\x8E\xAE pad"},
        {lone,
         "a\xEF\xBF\xBD"
         "b"},
    };
    AmdMessages messages("nvn_vk_fg");
    for (const auto& c : cases) {
        test::Printed printed;
        messages.print(1, c.text);
        EXPECT_EQ(printed.take(), "nvn_vk_fg: AMD's warning: " + c.printed + "\n")
            << windows::utf8(c.text);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
