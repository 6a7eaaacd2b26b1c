/*
 * Opens real sockets to check connecting, polling, options and timeouts, and also the parsing of
 * addresses. The fixture starts the socket system before each test body, and the two must
 * overloads turn a failed result into an exception that ends the test with the system's message.
 * Expected failures are read with error() instead.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

namespace ks::platform {
namespace {

using namespace std::chrono_literals;

template <class T>
T must(SocketResult<T> result) {
    if (!result)
        throw std::runtime_error(std::make_error_code(result.error()).message());
    // Moves the value out, as a type that cannot be copied needs.
    return *std::move(result);
}

void must(SocketResult<> result) {
    if (!result)
        throw std::runtime_error(std::make_error_code(result.error()).message());
}

constexpr Ipv4Address loopback{127, 0, 0, 1};

class SystemSockets : public testing::Test {
protected:
    SystemSockets() { must(start_sockets()); }
};

TEST_F(SystemSockets, ConnectsOnTheLoopbackAndPollsForIt) {
    Socket listener = must(Socket::open(SocketType::stream, 0));
    // Port 0 lets the system choose a free port, which is read back below for the client to
    // connect to.
    must(listener.bind({loopback, 0}));
    must(listener.listen(4));
    const Endpoint listening = must(listener.local_endpoint());
    EXPECT_EQ(listening.address, loopback);
    EXPECT_NE(listening.port, 0);
    EXPECT_EQ(must(listener.option(SocketOption::is_listening)), 1);

    Socket client = must(Socket::open(SocketType::stream, 0));
    EXPECT_EQ(must(client.local_endpoint()).port, 0);
    EXPECT_EQ(client.peer_endpoint().error(), std::errc::not_connected);
    // This completes though nothing has called accept: the system queues the connection for the
    // listener.
    must(client.connect(listening));
    EXPECT_EQ(must(client.peer_endpoint()).port, listening.port);

    // Each entry holds the socket, what to wait for and, filled in by the poll, what was seen.
    Socket::Poll polls[] = {{&listener, {.readable = true}, {}}, {&client, {.writable = true}, {}}};
    must(Socket::poll(polls, 1000ms));
    EXPECT_TRUE(polls[0].seen.readable);  // the connection waits to be accepted
    EXPECT_TRUE(polls[1].seen.writable);
    EXPECT_FALSE(polls[1].seen.error || polls[1].seen.hung_up);
    // With no sockets to watch, running out of time is still a success.
    must(Socket::poll({}, 1ms));
}

TEST_F(SystemSockets, KeepsItsOptions) {
    Socket socket = must(Socket::open(SocketType::datagram, 0));
    must(socket.set_option(SocketOption::broadcast, 1));
    EXPECT_EQ(must(socket.option(SocketOption::broadcast)), 1);
    must(socket.set_option(SocketOption::receive_buffer, 1 << 16));
    // Linux itself reports twice the size that was set, so the same 65536 has to come back here.
    EXPECT_EQ(must(socket.option(SocketOption::receive_buffer)), 1 << 16);
    must(socket.set_timeout(Direction::receive, 1500ms));
    EXPECT_EQ(must(socket.timeout(Direction::receive)), 1500ms);

    Socket stream = must(Socket::open(SocketType::stream, 0));
    must(stream.set_linger({1, 7}));
    const Linger linger = must(stream.linger());
    EXPECT_NE(linger.on, 0);
    EXPECT_EQ(linger.seconds, 7);
    must(stream.set_blocking(false));
    // A connect that does not block reports that it is under way. The loopback would not do, as it
    // could answer at once.
    EXPECT_EQ(stream.connect({{10, 255, 255, 1}, 9}).error(), std::errc::operation_in_progress);

    EXPECT_EQ(parse_ipv4_address("192.168.0.17"), (Ipv4Address{192, 168, 0, 17}));
    // 300 is more than the 255 that a part can hold.
    EXPECT_FALSE(parse_ipv4_address("300.1.1.1"));
}

}  // namespace
}  // namespace ks::platform
