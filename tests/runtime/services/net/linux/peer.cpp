/*
 * Plays the far side of a connection with Linux's own TCP calls: the constructor opens one socket,
 * which then either connects outward or is bound, set listening and accepted from, in that order,
 * until the destructor closes it.
 */
#include "tests/runtime/services/net/peer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>

namespace ks::test {
namespace {

// The port comes in network order already, so it is stored without htons.
sockaddr_in loopback_at(platform::Ipv4Address host, std::uint16_t network_port) {
    return {
        .sin_family = AF_INET, .sin_port = network_port, .sin_addr = std::bit_cast<in_addr>(host)};
}

}  // namespace

Peer::Peer() : socket_(socket(AF_INET, SOCK_STREAM, 0)) { EXPECT_GE(socket_, 0); }

Peer::~Peer() { close(static_cast<int>(socket_)); }

bool Peer::connect_to(platform::Ipv4Address host, std::uint16_t network_port) {
    const sockaddr_in address = loopback_at(host, network_port);
    return connect(static_cast<int>(socket_), reinterpret_cast<const sockaddr*>(&address),
                   sizeof address) == 0;
}

std::uint16_t Peer::bind_somewhere() {
    sockaddr_in address = loopback_at({127, 0, 0, 1}, 0);
    socklen_t size = sizeof address;
    // Port 0 lets the kernel choose a free one, which getsockname then writes over the same
    // structure.
    EXPECT_EQ(bind(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(getsockname(static_cast<int>(socket_), reinterpret_cast<sockaddr*>(&address), &size),
              0);
    return address.sin_port;
}

void Peer::listen() { EXPECT_EQ(::listen(static_cast<int>(socket_), 1), 0); }

void Peer::accept_and_send(std::string_view text) {
    const int accepted = accept(static_cast<int>(socket_), nullptr, nullptr);
    // ASSERT leaves the function here, so nothing is sent through a descriptor of -1.
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(send(accepted, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    close(accepted);
}

}  // namespace ks::test
