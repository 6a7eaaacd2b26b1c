#include "link/install.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "base/process.h"
#include "tests/support/support.h"

namespace ks::link {
namespace {

using test::must;

// A program mapped as an image, as a running one is: Windows refuses to delete it, not to rename.
class MappedProgram {
public:
    explicit MappedProgram(const Path& path)
        : module_(::LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
    MappedProgram(const MappedProgram&) = delete;
    ~MappedProgram() { release(); }

    bool held() const { return module_ != nullptr; }
    void release() {
        if (module_)
            ::FreeLibrary(std::exchange(module_, nullptr));
    }

private:
    HMODULE module_;
};

TEST(Install, OnWindowsMovesAProgramInUseIntoOld) {
    const test::Scratch folder;
    const Path program = folder / "kestrel-game.exe";
    must(copy_file_over(own_program_path(), program));
    MappedProgram running(program);
    ASSERT_TRUE(running.held());
    ASSERT_FALSE(remove_file(program));

    // The mapped one goes aside; the next is only a file and is replaced.
    const std::pair<const char*, bool> installs[] = {{"new", true}, {"newer", false}};
    for (const auto& [contents, moved] : installs) {
        EXPECT_EQ(must(install_copy(folder.write("fresh", contents), program)), moved) << contents;
        EXPECT_EQ(folder.read("kestrel-game.exe"), contents);
    }
    EXPECT_EQ(must(list_folder(folder / "old")), std::vector<std::string>{"kestrel-game.exe.0"});

    running.release();
    remove_old_copies(folder.path());
    EXPECT_EQ(must(list_folder(folder / "old")), std::vector<std::string>{});
}

}  // namespace
}  // namespace ks::link
