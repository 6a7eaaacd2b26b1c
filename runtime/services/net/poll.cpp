/*
 * Waits for events on guest descriptors by translating the guest's poll bits into host event flags
 * and back. poll_sockets looks up the descriptors, polls the open ones together and writes the
 * outcome into the entries.
 */
#include "services/net/poll.h"

#include <algorithm>

namespace ks::net {
namespace {

using platform::Socket;

enum Event : std::uint16_t {
    readable = 0x1,
    priority = 0x2,
    writable = 0x4,
    error = 0x8,
    hung_up = 0x10,
    not_open = 0x20,
    normal_readable = 0x40,
    priority_band = 0x80,
};

// Two guest bits can stand for one host event: a request of 0x1, 0x40 or both asks for readable.
constexpr std::pair<bool Socket::Events::*, unsigned> requestable_events[] = {
    {&Socket::Events::readable, readable | normal_readable},
    {&Socket::Events::urgent, priority | priority_band},
    {&Socket::Events::writable, writable},
};

Socket::Events wanted_events(std::uint16_t requested) {
    Socket::Events wanted{};
    for (const auto& [event, bits] : requestable_events)
        wanted.*event = (requested & bits) != 0;
    return wanted;
}

// Error, hang-up and not-open are reported whether requested or not. The rest is masked by the
// request: a readable socket asked for 0x1 returns 0x1, not 0x41.
std::uint16_t returned_events(Socket::Events seen, std::uint16_t requested) {
    std::uint16_t returned =
        (seen.error ? error : 0) | (seen.hung_up ? hung_up : 0) | (seen.invalid ? not_open : 0);
    for (const auto& [event, bits] : requestable_events)
        returned |= seen.*event ? requested & bits : 0;
    return returned;
}

}  // namespace

SocketResult<int> poll_sockets(guest_socket_table& sockets, std::span<PollEntry> entries,
                               std::chrono::milliseconds limit) {
    // Both vectors grow together, so index i means the same socket in each. held also keeps the
    // table's entry while the poll uses a pointer to its host socket.
    std::vector<std::pair<PollEntry*, guest_socket_table::Entry>> held;
    std::vector<Socket::Poll> polls;
    for (PollEntry& entry : entries) {
        entry.returned = 0;
        if (const auto socket = sockets.find(entry.descriptor)) {
            held.emplace_back(&entry, *socket);
            polls.push_back(
                {.socket = &(*socket)->host_socket(), .wanted = wanted_events(entry.requested)});
        } else if (entry.descriptor >= 0) {
            // This entry is already a result, so the limit drops to zero; the open sockets are
            // still looked at once.
            entry.returned = not_open;
            limit = {};
        }
    }
    KS_TRY_SOCKET(Socket::poll(polls, limit));
    for (std::size_t i = 0; i < polls.size(); ++i) {
        PollEntry& entry = *held[i].first;
        entry.returned = returned_events(polls[i].seen, entry.requested);
    }
    // Counts the entries whose returned bits are not 0, those marked not_open included.
    return std::ranges::count_if(entries, &PollEntry::returned);
}

}  // namespace ks::net
