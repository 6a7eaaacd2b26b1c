// The client against a front end that the test plays on a real socket.
#include "services/achievements/achievements.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include "base/text.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::achievements {
namespace {

using Lines = std::vector<std::string>;
using enum EventType;

const std::string hello =
    R"({"t":"hello","sdk":1,"console":"switch","memory":false,"game":"kestrel"})";

// Sends one event through the same entry point the game uses, with the type as a plain number.
void tell(EventType type, int number = 0, const char* text = nullptr, std::uint32_t extra = 0) {
    achievements_event(std::to_underlying(type), number, text, 0, extra);
}

void tick(int times = 1) {
    while (times-- > 0)
        tell(frame_tick);
}

// Plays the front end in the test's own thread: the client connects to the listening socket, and
// heard accepts that connection when it first finds one. Members are initialised in order of
// declaration, so VL_SESSION already names the socket when the constructor's body starts the
// client. The client sees later changes to presence, which must therefore outlive it; the
// destructor shuts the client down before the members go.
class Achievements : public testing::Test {
protected:
    Achievements() { achievements_init(presence); }
    ~Achievements() override { achievements_shutdown(); }

    void SetUp() override {
        sockaddr_un address{.sun_family = AF_UNIX};
        // The address starts out zeroed and the last byte is never copied to, so the path stays
        // terminated.
        path.native().copy(address.sun_path, sizeof address.sun_path - 1);
        ASSERT_EQ(
            bind(listener.descriptor(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener.descriptor(), 1), 0);
    }

    // What the client has sent since the last call.
    Lines heard() {
        // The listener does not block: without a client accept returns -1, the read below then
        // fails too, and the result is no lines.
        if (peer.descriptor() < 0)
            peer = File(accept(listener.descriptor(), nullptr, nullptr));
        std::string text(1 << 16, '\0');
        // A failed read gives -1, which counts as nothing received. One call returns at most 64
        // KiB.
        text.resize(std::max(recv(peer.descriptor(), text.data(), text.size(), MSG_DONTWAIT), 0L));
        const auto lines = split_lines(text);
        return {lines.begin(), lines.end()};
    }

    // The connect event connects at once, without the wait of 300 ticks, and the greeting is
    // consumed here so that tests see only what follows.
    void connect_now() {
        EXPECT_EQ(test::console_of([] { tell(EventType::connect); }),
                  "achievements: connected to VantorLauncher\n");
        EXPECT_EQ(heard(), Lines{hello});
    }

    // The client reads its socket during a tick, so one tick follows each write. The text need not
    // end a line.
    void say(std::string_view text) {
        test::must(peer.write(bytes_of(text)));
        tick();
    }

    test::Scratch folder;
    Path path = folder / "session";
    test::ScopedEnv session{"VL_SESSION", path};
    File listener{socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0)};
    File peer;
    Presence presence{.chapter = -1};
};

TEST_F(Achievements, ConnectsAtTheThreeHundredthTickAndThenReportsAnEarlierLoad) {
    // The load happens before there is a connection and is kept with its own frame, 0, not the
    // frame of the connection. The numbers 0 and 51 are not reported, nor do they connect the
    // client early as a valid number does in the next test.
    achievements_save_loaded();
    tell(reached, 0);
    tell(reached, 51);
    tick(299);
    EXPECT_EQ(heard(), Lines{});
    tick();
    EXPECT_EQ(heard(), (Lines{hello, R"({"t":"save_loaded","frame":0})"}));
}

TEST_F(Achievements, ReportsEventsAndCountsALoadOncePerCooldown) {
    const auto load = [](int frame) {
        return fmt::format(R"({{"t":"save_loaded","frame":{}}})", frame);
    };
    const auto event = [](int number, int frame) {
        return fmt::format(R"({{"t":"event","name":"achievement_{:02}","frame":{}}})", number,
                           frame);
    };
    // A valid event connects at once, and the load it implies is sent ahead of it.
    tell(reached_by_load, 1);
    EXPECT_EQ(heard(), (Lines{hello, load(0), event(1, 0)}));

    // The cooldown after the load at frame 0 is 180 ticks: event 50 at frame 179 implies no new
    // load, while one at frame 180 may. The call to heard discards what the ticks sent.
    tick(179);
    heard();
    tell(reached_by_load, 50);
    tick();
    tell(reached, 2);
    // With the chapter at 3, an extra value of 1 does not count as a load but 2 does, so only
    // event 4 has a load before it. The explicit save_loaded is sent although a load was reported
    // in the same frame.
    presence.chapter = 3;
    tell(reached_maybe_by_load, 3, nullptr, 1);
    tell(reached_maybe_by_load, 4, nullptr, 2);
    tell(save_loaded);
    EXPECT_EQ(heard(), (Lines{event(50, 179), event(2, 180), event(3, 180), load(180),
                              event(4, 180), load(180)}));

    tell(casual_play);
    tell(casual_play, 0, "two\n\"lines\"");
    EXPECT_EQ(heard(), (Lines{R"({"t":"casual","reason":"debug"})",
                              R"({"t":"casual","reason":"two\n\"lines\""})"}));
}

TEST_F(Achievements, SendsThePresenceWhenItChanges) {
    // The second word is one less than the difficulty shown, so 3 reads as 4; -1 and 4 are out of
    // range and leave it out. Section 0 is left out too, and chapters -1 and 23 both mean the
    // menus.
    const std::pair<Presence, std::string> cases[] = {
        {{-1, 0, 0}, "In the menus"}, {{2, 3, 5}, "Chapter 2 - Section 5 (Difficulty 4)"},
        {{22, 4, 0}, "Chapter 22"},   {{0, -1, 1}, "Chapter 0 - Section 1"},
        {{23, 0, 1}, "In the menus"},
    };
    connect_now();
    for (const auto& [words, text] : cases) {
        presence = words;
        tick(2 * 64);
        EXPECT_EQ(heard(), Lines{R"({"t":"presence","text":")" + text + "\"}"});
    }
}

TEST_F(Achievements, ActivatesAListAndNamesWhatDoesNotParse) {
    connect_now();
    // The message comes in two pieces without a line end in the first, so nothing may be answered
    // yet.
    say(R"({"t":"list","unlocked":[2],"achievements":[{"id":1,"trigger":"0xH10=1"},)"
        R"({"id":2,"trigger":"0xH11=1"},{"id":3,"trigger":"?"},{"id":4},{"trigger":"1=1"}],)");
    EXPECT_EQ(heard(), Lines{});
    say(R"("leaderboards":[{"id":5,"mem":"STA:0xH1=1::CAN:0xH1=2::SUB:0xH1=3::VAL:0xH2"},)"
        R"({"id":6,"start":"0xH1=1","cancel":"0xH1=2","submit":"0xH1=4","value":"0xH2"},)"
        R"({"id":7,"start":"0xH1=1"},{"id":8,"mem":"?"}],"rich_presence":"Display:\nHere"})"
        "\n"
        R"({"t":"list","rich_presence":"nothing to display"})"
        "\n");
    // Achievement 2 is already unlocked, 3 does not parse, and the entries lacking an id or a
    // trigger are passed over without a word, which leaves one rule. Boards 5 and 6 give the same
    // four parts in two notations; 7 lacks parts and is skipped silently. The second list replaces
    // the first, so its counts start from zero.
    EXPECT_EQ(heard(), (Lines{R"({"t":"broken","id":3,"why":"rule didn't parse"})",
                              R"({"t":"broken","board":8,"why":"leaderboard didn't parse"})",
                              R"({"t":"list_ok","rules":1,"boards":2,"presence":true})",
                              R"({"t":"broken","why":"rich presence didn't parse"})",
                              R"({"t":"list_ok","rules":0,"boards":0,"presence":false})"}));
}

TEST_F(Achievements, PassesOverDamagedAndOverlongLines) {
    connect_now();
    say("\n\xff\n[1]\n{\"t\":7}\n{\"t\":\"peek\"}\n{\"t\":\"list\"\n" + std::string(9000, '[') +
        "\n");
    // Nine pieces of 32 KiB make one line of 288 KiB. It would be valid once closed, but it is too
    // long and must be dropped to its very end, so that its tail is not read as a new line.
    say(R"({"t":"list","padding":")");
    for (int piece = 0; piece < 9; ++piece)
        say(std::string(32 << 10, 'x'));
    say("\"}\n");
    EXPECT_EQ(heard(), Lines{});
    // Members of the wrong type count as empty, and the answer shows that the client still reads
    // after the dropped line.
    say(R"({"t":"list","achievements":[1,[],null],"unlocked":"x","leaderboards":{"id":1}})"
        "\n");
    EXPECT_EQ(heard(), Lines{R"({"t":"list_ok","rules":0,"boards":0,"presence":false})"});
}

TEST_F(Achievements, GoesOnWithoutAFrontEndThatHangsUp) {
    connect_now();
    peer = File();
    tell(reached, 1);  // a plain write would raise SIGPIPE
    tick(400);
    tell(EventType::connect);
    // With peer closed, heard would accept a new connection if there were one; the client must not
    // come back after a hang-up, not even on a connect event.
    EXPECT_EQ(heard(), Lines{});
}

TEST_F(Achievements, GivesUpOnAFrontEndThatDoesNotRead) {
    connect_now();
    // Nobody reads while this call runs, so 8 MiB overfill the socket's buffer. The client has to
    // give up instead of waiting, or the call would never return.
    tell(casual_play, 0, std::string(8 << 20, 'x').c_str());
    // Empties the buffer first, so that the next event can only be missing because the client has
    // stopped sending.
    while (!heard().empty()) {
    }
    tell(reached, 1);
    EXPECT_EQ(heard(), Lines{});
}

TEST_F(Achievements, IsSilentWithoutASessionOrItsSocket) {
    // The 200 characters are more than a Unix socket address can hold. The client is restarted to
    // pick up the changed variable, and 400 ticks pass the point where it would connect by itself.
    for (const std::string& value : Lines{"", folder / "missing", std::string(200, 'x')}) {
        const test::ScopedEnv other("VL_SESSION", value);
        achievements_shutdown();
        achievements_init(presence);
        EXPECT_EQ(test::console_of([] { tell(reached, 1), tick(400); }), "") << value;
    }
}

}  // namespace
}  // namespace ks::achievements
