/*
 * Loads the C maths library by file name and checks symbol lookup, the error for a library that
 * does not exist, and which module an address belongs to.
 */
#include "platform/library.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

[[clang::optnone]] void call(void (*function)()) { function(); }

TEST(Library, LoadsByNameAndKnowsWhereThingsLie) {
    const Library library = must(Library::open(library_file_name("m") + ".6"));
    const auto cube_root = library.symbol<double(double)>("cbrt");
    EXPECT_EQ(cube_root(8), 2);
    EXPECT_EQ(library.symbol<int>("no_such_symbol"), nullptr);
    // Finds the library again from the address of one of its functions, then looks up another.
    EXPECT_NE(must(Library::holding(reinterpret_cast<void*>(cube_root))).symbol<void>("hypot"),
              nullptr);
    EXPECT_THAT(test::error_of(Library::open("libnowhere.so")), testing::HasSubstr("libnowhere"));

    // The program itself comes first in the list; cbrt lies in the shared library, outside its
    // range.
    const Module program = loaded_modules().front();
    EXPECT_EQ(program.name, "platform_tests");
    EXPECT_TRUE(program.holds(reinterpret_cast<std::uintptr_t>(call)));
    EXPECT_FALSE(program.holds(reinterpret_cast<std::uintptr_t>(cube_root)));
}

}  // namespace
}  // namespace ks::platform
