// Waiting for events on the game's sockets.
#pragma once

#include "services/net/guest_socket.h"

namespace ks::net {

struct PollEntry {
    std::int32_t descriptor;  // a negative one is passed over
    std::uint16_t requested, returned;
};

// Returns how many entries have events. One that is not open has, so then nothing is waited for.
SocketResult<int> poll_sockets(guest_socket_table& sockets, std::span<PollEntry> entries,
                               std::chrono::milliseconds limit);

}  // namespace ks::net
