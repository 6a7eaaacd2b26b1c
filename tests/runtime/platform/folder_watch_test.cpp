#include "platform/folder_watch.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using Event = FolderWatch::Event;
using test::must;

std::vector<std::string> described(const std::vector<Event>& events) {
    std::vector<std::string> lines;
    for (const Event& event : events)
        lines.push_back(fmt::format("{} {} {} {}", static_cast<int>(event.kind), event.folder,
                                    event.name, event.is_folder ? "folder" : "file"));
    return lines;
}

TEST(FolderWatch, HearsWhatAppearsOnceAndKeepsAFoldersId) {
    const test::Scratch scratch;
    scratch.write("watched/old", "");
    scratch.write("other", "");
    FolderWatch watch = must(FolderWatch::create());
    const FolderWatch::Id id = must(watch.watch(scratch / "watched"));
    EXPECT_EQ(must(watch.watch(scratch / "watched")), id);
    EXPECT_FALSE(watch.watch(scratch / "none"));
    EXPECT_TRUE(must(watch.take_events()).empty());

    scratch.write("watched/file", "1");
    must(make_folders(scratch / "watched" / "folder"));
    must(rename_file(scratch / "other", scratch / "watched" / "moved"));
    const std::string i = std::to_string(id);
    EXPECT_EQ(described(must(watch.take_events())),
              (std::vector<std::string>{"0 " + i + " file file", "0 " + i + " folder folder",
                                        "0 " + i + " moved file"}));
    EXPECT_TRUE(must(watch.take_events()).empty());
}

}  // namespace
}  // namespace ks::platform
