// Names that Windows reads as more than a name.
#include <gtest/gtest.h>

#include "tests/runtime/services/fs/save_fixture.h"

namespace ks::fs {
namespace {

// A drive ("C:") or a file's stream ("a:b") would lead out of the save data.
TEST_F(Save, ANameWithAColonLeadsNowhere) {
    ASSERT_TRUE(files.mount_save_data("s") && files.create_file("s:/a", 0));
    for (const std::string& path :
         {"s:/" + text_of(elsewhere / "precious"), std::string("s:/a:b")}) {
        EXPECT_EQ(files.entry_type(path), path_not_found) << path;
        EXPECT_EQ(files.delete_file(path), path_not_found) << path;
        EXPECT_EQ(files.create_file(path, 0), path_not_found) << path;
    }
    EXPECT_TRUE(files.commit("s"));
    EXPECT_EQ(tree_on_disk(elsewhere), outside);
    EXPECT_EQ(tree_on_disk(save), (Tree{{"a", ""}}));
}

}  // namespace
}  // namespace ks::fs
