// IPv4 sockets, in terms that do not depend on the system's numbers.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include "base/result.h"

namespace ks::platform {

// An error is the system's error number.
template <class T = void>
using SocketResult = std::expected<T, std::errc>;

// The errors of sockets that std::errc has no name for, as this system numbers them.
struct UnnamedSocketErrors {
    std::errc socket_type_not_supported;
    std::errc protocol_family_not_supported;
    std::errc shut_down;
    std::errc host_down;
};
UnnamedSocketErrors unnamed_socket_errors();

using Ipv4Address = std::array<std::uint8_t, 4>;

std::optional<Ipv4Address> parse_ipv4_address(const char* text);

// Makes the system's sockets ready unless an earlier call did; one that failed is tried again.
// Until then no socket opens.
SocketResult<> start_sockets();

struct Endpoint {
    Ipv4Address address{};
    std::uint16_t port = 0;
};

enum class SocketType { stream, datagram };

// The options whose value is one number.
enum class SocketOption {
    debug,
    is_listening,
    reuse_address,
    reuse_port,
    keep_alive,
    do_not_route,
    broadcast,
    urgent_data_inline,
    send_buffer,
    receive_buffer,
    send_low_water,
    receive_low_water,
    pending_error,
    no_delay,
};

enum class Direction { send, receive };

struct Linger {
    std::int32_t on;
    std::int32_t seconds;
};

class Socket {
public:
    static SocketResult<Socket> open(SocketType type, int protocol);

    SocketResult<> bind(Endpoint endpoint);
    SocketResult<> connect(Endpoint endpoint);
    SocketResult<> listen(int backlog);

    SocketResult<Endpoint> local_endpoint() const;  // zeros while it is not bound
    SocketResult<Endpoint> peer_endpoint() const;

    SocketResult<> set_blocking(bool blocking);

    SocketResult<int> option(SocketOption option) const;
    SocketResult<> set_option(SocketOption option, int value);
    SocketResult<Linger> linger() const;
    SocketResult<> set_linger(Linger linger);
    SocketResult<std::chrono::milliseconds> timeout(Direction direction) const;
    SocketResult<> set_timeout(Direction direction, std::chrono::milliseconds limit);

    struct Events {
        bool readable, urgent, writable, error, hung_up;
        bool invalid;  // the system knows no such socket; never asked for
    };

    struct Poll {
        const Socket* socket;
        Events wanted;  // errors, hang-ups and invalid sockets are always reported
        Events seen;
    };

    // Waits for an event, also on no socket at all. A negative limit is none.
    static SocketResult<> poll(std::span<Poll> polls, std::chrono::milliseconds limit);

private:
    // The system's number for the socket, closed with the object.
    class Handle {
    public:
        explicit Handle(std::intptr_t value) : value_(value) {}
        Handle(Handle&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
        Handle& operator=(Handle other) noexcept {
            std::swap(value_, other.value_);
            return *this;
        }
        ~Handle();

        std::intptr_t value() const { return value_; }

    private:
        std::intptr_t value_;  // -1 for none
    };

    explicit Socket(std::intptr_t handle) : handle_(handle) {}

    Handle handle_;
};

}  // namespace ks::platform
