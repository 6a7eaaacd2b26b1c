/*
 * Plays the far side of a connection with Winsock: the constructor starts the socket library and
 * opens one TCP socket, which then either connects outward or is bound, set listening and accepted
 * from, in that order, until the destructor closes it.
 */
#include "tests/runtime/services/net/peer.h"

#include <gtest/gtest.h>

#include <cstring>

#include <winsock2.h>

namespace ks::test {
namespace {

sockaddr_in loopback_at(platform::Ipv4Address host, std::uint16_t network_port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = network_port;
    // The host's four bytes are in network order already, so they are copied as they stand.
    std::memcpy(&address.sin_addr, host.data(), host.size());
    return address;
}

// The shared class keeps the handle as an integer, so that its header needs no Winsock; each call
// converts it back here.
SOCKET native(std::intptr_t socket) { return static_cast<SOCKET>(socket); }

}  // namespace

Peer::Peer() {
    // Winsock opens no socket before it has been started.
    EXPECT_TRUE(platform::start_sockets());
    socket_ = static_cast<std::intptr_t>(socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_NE(native(socket_), INVALID_SOCKET);
}

Peer::~Peer() { closesocket(native(socket_)); }

bool Peer::connect_to(platform::Ipv4Address host, std::uint16_t network_port) {
    const sockaddr_in address = loopback_at(host, network_port);
    return connect(native(socket_), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
           0;
}

std::uint16_t Peer::bind_somewhere() {
    sockaddr_in address = loopback_at({127, 0, 0, 1}, 0);
    int size = sizeof address;
    // Port 0 asks for a free port, which getsockname reads back.
    EXPECT_EQ(bind(native(socket_), reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(getsockname(native(socket_), reinterpret_cast<sockaddr*>(&address), &size), 0);
    return address.sin_port;
}

void Peer::listen() { EXPECT_EQ(::listen(native(socket_), 1), 0); }

void Peer::accept_and_send(std::string_view text) {
    const SOCKET accepted = accept(native(socket_), nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);
    EXPECT_EQ(send(accepted, text.data(), static_cast<int>(text.size()), 0),
              static_cast<int>(text.size()));
    closesocket(accepted);
}

}  // namespace ks::test
