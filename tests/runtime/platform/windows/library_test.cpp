#include "platform/library.h"

#include <gmock/gmock.h>

#include "base/process.h"
#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

[[clang::optnone]] void call(void (*function)()) { function(); }

TEST(Library, LoadsByNameAndKnowsWhereThingsLie) {
    const Library library = must(Library::open(library_file_name("ucrtbase")));
    const auto cube_root = library.symbol<double(double)>("cbrt");
    ASSERT_NE(cube_root, nullptr);
    EXPECT_EQ(cube_root(8), 2);
    EXPECT_EQ(library.symbol<int>("no_such_symbol"), nullptr);
    EXPECT_NE(must(Library::holding(reinterpret_cast<void*>(cube_root))).symbol<void>("hypot"),
              nullptr);
    EXPECT_THAT(test::error_of(Library::open("nowhere.dll")), testing::HasSubstr("nowhere"));

    const Module program = loaded_modules().front();
    EXPECT_EQ(program.name, "platform_tests.exe");
    EXPECT_TRUE(program.holds(reinterpret_cast<std::uintptr_t>(call)));
    EXPECT_FALSE(program.holds(reinterpret_cast<std::uintptr_t>(cube_root)));
}

// ks_glslang.dll lies beside the test program, where a plain load by name finds it first. Taken as
// a system library it is not found: a file planted beside a program never stands in for one.
TEST(Library, TakesASystemLibraryFromTheSystemsFolderAlone) {
    EXPECT_TRUE(Library::open("ks_glslang.dll"));
    EXPECT_THAT(test::error_of(Library::open_from_system("ks_glslang.dll")),
                testing::HasSubstr("ks_glslang.dll"));
    const Library system = must(Library::open_from_system("ucrtbase.dll"));
    EXPECT_NE(system.symbol<double(double)>("cbrt"), nullptr);

    const Path folder = own_program_path().parent_path();
    const Library found = must(Library::open_in_its_folder(folder / "ks_glslang.dll"));
    EXPECT_NE(found.symbol<void>("ks_glsl_to_spirv"), nullptr);
    EXPECT_FALSE(Library::open_in_its_folder(folder / "nowhere.dll"));
}

}  // namespace
}  // namespace ks::platform
