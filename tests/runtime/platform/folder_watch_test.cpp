#include "platform/folder_watch.h"

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <thread>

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

// Wine tells of a change a little after it is made: the events are taken until `count` that say
// more than that some were lost have come, or ten seconds have passed.
std::vector<std::string> events_told(FolderWatch& watch, std::size_t count) {
    std::vector<Event> events;
    for (int tries = 0; events.size() < count && tries < 1000; ++tries) {
        if (tries > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ranges::copy_if(
            must(watch.take_events()), std::back_inserter(events),
            [](const Event& event) { return event.kind != Event::Kind::some_lost; });
    }
    return described(events);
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

// Inside a watched tree a watched folder keeps its id when it moves, and when it is removed it is
// heard of once and its name is free at once, as if nothing watched it.
TEST(FolderWatch, AFolderInsideAWatchedTreeMovesWithItsIdAndGoesAtOnce) {
    const test::Scratch scratch;
    scratch.write("tree/inner/deeper/old", "");
    FolderWatch watch = must(FolderWatch::create());
    const std::string tree = std::to_string(must(watch.watch(scratch / "tree")));
    const std::string inner = std::to_string(must(watch.watch(scratch / "tree" / "inner")));
    const std::string deeper =
        std::to_string(must(watch.watch(scratch / "tree" / "inner" / "deeper")));

    // After a move the watch may also say that some were lost, which asks only for another look.
    must(rename_file(scratch / "tree" / "inner", scratch / "tree" / "moved"));
    EXPECT_EQ(events_told(watch, 1), std::vector<std::string>{"0 " + tree + " moved folder"});
    scratch.write("tree/moved/deeper/new", "");
    EXPECT_EQ(events_told(watch, 1), std::vector<std::string>{"0 " + deeper + " new file"});
    EXPECT_EQ(std::to_string(must(watch.watch(scratch / "tree" / "moved"))), inner);
    EXPECT_EQ(std::to_string(must(watch.watch(scratch / "tree" / "moved" / "deeper"))), deeper);

    std::filesystem::remove_all(scratch / "tree" / "moved");
    EXPECT_FALSE(std::filesystem::exists(scratch / "tree" / "moved"));
    scratch.write("tree/moved", "a file where the folder was");
    EXPECT_THAT(events_told(watch, 3),
                testing::UnorderedElementsAre("0 " + tree + " moved file", "1 " + inner + "  file",
                                              "1 " + deeper + "  file"));
    // Nothing more, but at most a word that some were lost, which asks only for another look.
    for (const Event& event : must(watch.take_events()))
        EXPECT_EQ(event.kind, Event::Kind::some_lost) << described({event}).front();
}

}  // namespace
}  // namespace ks::platform
