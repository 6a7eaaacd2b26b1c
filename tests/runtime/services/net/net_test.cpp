// The guest's sockets against a peer that uses the system's own.
#include "services/net/net.h"

#include <gmock/gmock.h>

#include <thread>

#include "services/net/poll.h"
#include "tests/runtime/services/net/peer.h"
#include "tests/runtime/support/guest.h"

namespace ks::net {
namespace {

using platform::Ipv4Address;
using test::Peer;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr Ipv4Address loopback = {127, 0, 0, 1};
constexpr int socket_level = 0xFFFF;

struct Address {
    std::uint8_t length = 16, family = 2;
    std::uint16_t port = 0;
    Ipv4Address host{};
    std::uint8_t zero[8]{};
};

// Gives each test a guest with initialised sockets. The guest is a member, so it exists before the
// constructor's body runs and is still there when the destructor calls Finalize.
class Sockets : public testing::Test {
protected:
    Sockets() {
        const core::host_handler_entry libc[] = {
            {"__errno_location", core::handler<core::guest_errno>}};
        core::register_handlers(libc);
        nnsvc_install();
        guest.call("nn::socket::Initialize");
    }
    ~Sockets() { guest.call("nn::socket::Finalize"); }

    // The result, or the negated errno.
    int call(const char* name, auto... arguments) {
        const int result = guest.call<int>(name, arguments...);
        // A call that fails with errno 22 gives -22, so a test can compare results and errors as
        // one number.
        return result == -1 ? -core::guest_errno(guest.ctx()) : result;
    }

    int open() { return call("nn::socket::Socket", 2, 1, 0); }

    // Port 1 and size 100 are there to be overwritten: the size must come back as the 16 bytes of
    // an address.
    Address name_of(int socket, const char* function = "nnsocketGetSockName") {
        Address address{.port = 1};
        std::uint32_t size = 100;
        EXPECT_EQ(call(function, socket, &address, &size), 0);
        EXPECT_EQ(size, 16);
        return address;
    }

    // Returns the events that the poll reported. With a single entry the result must be 1 exactly
    // when some event came back. The limit of -1 waits as long as it takes, 0 just looks.
    int wait_for(int socket, std::uint16_t events, int limit = -1) {
        PollEntry entry{.descriptor = socket, .requested = events};
        const int ready = call("nnsocketPoll", &entry, 1, limit);
        EXPECT_EQ(ready, entry.returned != 0);
        return entry.returned;
    }

    template <class T>
    T option(int socket, int name, int level = socket_level) {
        T value{};
        std::uint32_t size = sizeof value;
        EXPECT_EQ(call("nnsocketGetSockOpt", socket, level, name, &value, &size), 0);
        return value;
    }

    test::Guest guest;
};

TEST_F(Sockets, AListenerIsReachedOnlyAtTheLoopbackAddress) {
    // The second round never binds, so Listen has to find a port by itself.
    for (const bool bound : {true, false}) {
        const int socket = open();
        EXPECT_EQ(name_of(socket).port, 0);
        if (const Address any; bound)
            ASSERT_EQ(call("nn::socket::Bind", socket, &any, 16), 0);
        ASSERT_EQ(call("nn::socket::Listen", socket, 4), 0);
        const Address name = name_of(socket);
        EXPECT_EQ(name.host, Ipv4Address{});

        // A socket bound to every address would answer here too.
        EXPECT_FALSE(Peer().connect_to({127, 0, 0, 2}, name.port));
        // The failed attempt must leave nothing waiting. The limit of 0 keeps this from blocking,
        // since nobody has connected yet.
        EXPECT_EQ(wait_for(socket, 0x41, 0), 0);
        Peer peer;
        // connect_to blocks, so it runs beside the wait. The thread is declared after the peer and
        // therefore joined before the peer's socket is closed.
        const std::jthread caller([&] { EXPECT_TRUE(peer.connect_to(loopback, name.port)); });
        EXPECT_EQ(wait_for(socket, 0x40), 0x40);
    }
}

TEST_F(Sockets, ANonBlockingConnectionReportsHowItWent) {
    Peer peer;
    // Bound but not yet listening: the port is taken, yet connections to it are refused until
    // listen() below.
    const Address address{.port = peer.bind_somewhere(), .host = loopback};
    const auto start_connecting = [&] {
        const int socket = open();
        // Command 4 sets the flags and command 3 must read the same value back. With them set, the
        // connect returns at once with error 115 while the attempt goes on.
        EXPECT_EQ(call("nnsocketFcntl", socket, 4, 0x802), 0);
        EXPECT_EQ(call("nnsocketFcntl", socket, 3), 0x802);
        EXPECT_EQ(call("nnsocketConnect", socket, &address), -115);
        return socket;
    };
    const int refused = start_connecting();
    // The wait asks for 0x4, but the failure is reported through 0x8, which was not asked for. The
    // reason, 111, is then read as an option of the socket.
    EXPECT_TRUE(wait_for(refused, 0x4) & 0x8);
    EXPECT_EQ(option<int>(refused, 0x1007), 111);

    // The same port now accepts, so a second socket with the same steps gets through.
    peer.listen();
    const int socket = start_connecting();
    // Both events are asked for, but nothing has been sent yet, so 0x1 must stay away until the
    // peer sends its text.
    EXPECT_EQ(wait_for(socket, 0x5), 0x4);
    // Linux's own connect answers the first repeat on a finished connection with 0 and later ones
    // with an error, so it takes two repeats to show that the guest gets 0 each time.
    for (int again = 0; again < 2; ++again)
        EXPECT_EQ(call("nnsocketConnect", socket, &address), 0);
    EXPECT_EQ(name_of(socket, "nnsocketGetPeerName").port, address.port);
    peer.accept_and_send("x");
    EXPECT_EQ(wait_for(socket, 0x1), 0x1);
}

TEST_F(Sockets, OptionsKeepTheGuestsNumbersAndLayouts) {
    const int socket = open();
    // Sets an option and reads it back with the same type. The values need ==, so options of two
    // numbers are given as std::array.
    const auto round_trip = [&]<class T>(int name, T value, int level = socket_level) {
        EXPECT_EQ(call("nnsocketSetSockOpt", socket, level, name, &value, sizeof value), 0);
        EXPECT_EQ(option<T>(socket, name, level), value) << name;
    };
    // Two 64-bit numbers, 16 bytes; the next option takes two 32-bit ones, 8 bytes.
    round_trip(0x1006, std::array<std::int64_t, 2>{1, 500'000});
    round_trip(0x80, std::array{1, 7});
    round_trip(0x1002, 16384);
    round_trip(0x4, 1);
    round_trip(1, 1, 6);
    EXPECT_EQ(option<std::int64_t>(socket, 0x1005), 0);
    EXPECT_EQ(option<int>(socket, 0x1008), 1);

    const int one = 1;
    // Option 0x80 took 8 bytes above, so 4 are refused. The unknown option 0x7777 is refused at
    // the socket level but accepted at level 0.
    EXPECT_EQ(call("nnsocketSetSockOpt", socket, socket_level, 0x80, &one, 4), -22);
    EXPECT_EQ(call("nnsocketSetSockOpt", socket, socket_level, 0x7777, &one, 4), -92);
    EXPECT_EQ(call("nnsocketSetSockOpt", socket, 0, 0x7777, &one, 4), 0);
}

TEST_F(Sockets, MisuseGivesTheConsolesErrors) {
    const int socket = open();
    const Address outside{.host = {192, 168, 1, 2}}, other_family{.family = 28};
    EXPECT_EQ(call("nnsocketBind", socket, &outside), -99);
    EXPECT_EQ(call("nnsocketConnect", socket, &outside), -101);
    EXPECT_EQ(call("nnsocketBind", socket, &other_family), -97);
    // The same address gave error 99 with its full length; a length of 0 is noticed first and
    // gives 22.
    EXPECT_EQ(call("nn::socket::Bind", socket, &outside, 0), -22);
    EXPECT_EQ(call("nnsocketClose", 200), -9);

    call("nn::socket::Listen", socket, 1);
    // The 9 stands for stale events that the poll must replace. Descriptor 77 was never opened and
    // counts as ready with 0x20, so the call returns despite its limit of -1; descriptor -1 is
    // passed over.
    PollEntry entries[] = {{socket, 0x1, 9}, {77, 0x1, 9}, {-1, 0x1, 9}};
    EXPECT_EQ(call("nnsocketPoll", &entries, 3, -1), 1);
    EXPECT_THAT((std::array{entries[0].returned, entries[1].returned, entries[2].returned}),
                ElementsAre(0, 0x20, 0));

    // The first socket holds descriptor 0, so these fill 1 to 127. The next open fails, and
    // closing 5 makes 5 the next number given out.
    for (int descriptor = 1; descriptor < 128; ++descriptor)
        ASSERT_EQ(open(), descriptor);
    EXPECT_EQ(open(), -24);
    EXPECT_EQ(call("nn::socket::Close", 5), 0);
    EXPECT_EQ(open(), 5);

    // Opening a socket after Finalize ends the program with a message, so it runs inside
    // ending_of, which hands back the console's text.
    const test::Ending ending = test::ending_of([&] {
        guest.call("nn::socket::Finalize");
        open();
    });
    EXPECT_THAT(ending.console,
                HasSubstr("nn::socket::Socket called before nn::socket::Initialize"));
}

TEST_F(Sockets, AddressesBecomeTextAndBack) {
    Ipv4Address address{};
    char text[12];
    // Three parts are not an address: the result is 0, not an error.
    EXPECT_EQ(call("nn::socket::InetPton", 2, "10.1.2", &address), 0);
    EXPECT_EQ(call("nn::socket::InetPton", 2, "10.1.2.255", &address), 1);
    EXPECT_STREQ(guest.call<char*>("nn::socket::InetNtoa", address), "10.1.2.255");
    EXPECT_EQ(guest.call<char*>("nn::socket::InetNtop", 2, &address, &text, 10), nullptr);
    EXPECT_STREQ(guest.call<char*>("nn::socket::InetNtop", 2, &address, &text, 11), "10.1.2.255");
}

TEST(NetworkConfiguration, AnswersOnlyOnceItIsInitialised) {
    test::Guest guest;
    nifm_install();
    nnsvc_install();
    std::uint8_t setting[170];
    EXPECT_EQ(guest.call<int>("nn::nifm::GetCurrentProxySetting", &setting), 0xCA6E);
    EXPECT_EQ(guest.call<int>("nn::nifm::Initialize"), 0);
    EXPECT_EQ(guest.call<int>("nn::nifm::GetCurrentProxySetting", &setting), 0);
}

// As when the SDK's own initialisation was lifted and bound before the sockets.
TEST(NetworkConfiguration, StandsOnTheInitialisationThatWasBoundBefore) {
    constexpr int refused = 0x1234;
    // Static, because a lambda that becomes a plain function pointer can capture nothing. The
    // first call is refused, later ones succeed.
    static int calls;
    const auto fails = [](Ctx* c) { c->x[0] = ++calls == 1 ? refused : 0; };
    const core::host_handler_entry lifted[] = {{"nn::nifm::Initialize", +fails}};
    test::Guest guest;
    core::register_handlers(lifted);
    nnsvc_install();
    nnsvc_install();  // does not stand on itself

    std::uint8_t setting[170];
    // The refusal must reach the guest and leave the configuration uninitialised, so the query
    // after it still fails. The second attempt succeeds and opens it.
    EXPECT_EQ(guest.call<int>("nn::nifm::Initialize"), refused);
    EXPECT_EQ(guest.call<int>("nn::nifm::GetCurrentProxySetting", &setting), 0xCA6E);
    EXPECT_EQ(guest.call<int>("nn::nifm::Initialize"), 0);
    EXPECT_EQ(guest.call<int>("nn::nifm::GetCurrentProxySetting", &setting), 0);
    // Two calls by the guest reach the earlier handler once each, even though the install ran
    // twice.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ks::net
