// The game's sockets, which are confined to the loopback network, and their descriptors.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/bytes.h"
#include "platform/socket.h"

namespace ks::net {

using platform::Endpoint;
using platform::SocketResult;

// The value of a SocketResult; on an error, returns that error from the calling function.
#define KS_TRY_SOCKET(...)                            \
    ({                                                \
        auto ks_tried = (__VA_ARGS__);                \
        if (!ks_tried)                                \
            return std::unexpected(ks_tried.error()); \
        *std::move(ks_tried);                         \
    })

constexpr std::unexpected invalid_argument(std::errc::invalid_argument);

// The guest's errno for an error of the system.
int guest_error_number(std::errc error);

class guest_socket {
public:
    enum class Type : std::int32_t { stream = 1, datagram = 2 };

    guest_socket(platform::Socket socket, Type type) : socket_(std::move(socket)), type_(type) {}

    // The any-address stands for 127.0.0.1, and reads back as itself.
    SocketResult<> bind(Endpoint endpoint);
    SocketResult<> connect(Endpoint endpoint);
    SocketResult<> listen(int backlog);
    SocketResult<Endpoint> local_endpoint() const;
    SocketResult<Endpoint> peer_endpoint() const { return socket_.peer_endpoint(); }

    std::int32_t status_flags() const { return status_flags_; }
    SocketResult<> set_status_flags(std::int32_t flags);

    // In the guest's numbers and layouts. A level that is not served has no value and takes any.
    SocketResult<Bytes> option(int level, int name) const;
    SocketResult<> set_option(int level, int name, ByteView value);

    const platform::Socket& host_socket() const { return socket_; }

private:
    platform::Socket socket_;
    const Type type_;
    std::atomic<bool> bound_ = false, bound_to_any_ = false;
    std::atomic<std::int32_t> status_flags_ = 0;
};

// A socket that is closed during a call on it stays open until that call ends.
class guest_socket_table {
public:
    using Entry = std::shared_ptr<guest_socket>;

    // Returns the lowest free descriptor.
    SocketResult<int> open(guest_socket::Type type, int protocol);

    SocketResult<Entry> find(int descriptor);
    SocketResult<> close(int descriptor);
    void close_all();

private:
    using Slots = std::array<Entry, 128>;

    std::mutex mutex_;
    Slots slots_;
};

}  // namespace ks::net
