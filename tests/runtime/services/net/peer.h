// A TCP socket of the system's own, on the other side of the guest's.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/socket.h"

namespace ks::test {

class Peer {
public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Blocks until connected; false when refused.
    bool connect_to(platform::Ipv4Address host, std::uint16_t network_port);
    // Binds to a free port of the loopback address, which it gives in network order.
    std::uint16_t bind_somewhere();
    void listen();
    // Accepts one connection and sends the text through it.
    void accept_and_send(std::string_view text);

private:
    std::intptr_t socket_;
};

}  // namespace ks::test
