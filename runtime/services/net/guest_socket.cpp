/*
 * Carries the game's socket calls out on host sockets while keeping them on the loopback network.
 * Addresses are checked or replaced before they reach the host, and the any-address is remembered
 * so that the game reads back what it bound. The table hands out slot indexes as descriptors and
 * shared pointers as sockets, so a call in progress keeps its socket alive. Failures travel as
 * std::errc and become the guest's numbers in guest_error_number().
 */
#include "services/net/guest_socket.h"

#include <algorithm>

namespace ks::net {
namespace {

constexpr platform::Ipv4Address any_address = {};
constexpr platform::Ipv4Address this_host = {127, 0, 0, 1};

// The whole 127.x.x.x block is loopback, so the first byte decides.
bool is_loopback(Endpoint endpoint) { return endpoint.address[0] == this_host[0]; }

// On the left the host's errno, whose value depends on the platform; on the right the fixed number
// the guest knows.
constexpr std::pair<int, int> error_numbers[] = {
    {0, 0},
    {EINTR, 4},
    {EBADF, 9},
    {EAGAIN, 11},
    {EWOULDBLOCK, 11},  // the same as EAGAIN on Linux, not on Windows
    {EACCES, 13},
    {EFAULT, 14},
    {EINVAL, 22},
    {EMFILE, 24},
    {ENOTSOCK, 88},
    {EDESTADDRREQ, 89},
    {EMSGSIZE, 90},
    {EPROTOTYPE, 91},
    {ENOPROTOOPT, 92},
    {EPROTONOSUPPORT, 93},
    {EOPNOTSUPP, 95},
    {EAFNOSUPPORT, 97},
    {EADDRINUSE, 98},
    {EADDRNOTAVAIL, 99},
    {ENETDOWN, 100},
    {ENETUNREACH, 101},
    {ENETRESET, 102},
    {ECONNABORTED, 103},
    {ECONNRESET, 104},
    {ENOBUFS, 105},
    {EISCONN, 106},
    {ENOTCONN, 107},
    {ETIMEDOUT, 110},
    {ECONNREFUSED, 111},
    {EHOSTUNREACH, 113},
    {EALREADY, 114},
    {EINPROGRESS, 115},
};

}  // namespace

int guest_error_number(std::errc error) {
    constexpr int input_output_error = 5;
    for (const auto& [host, guest] : error_numbers) {
        if (std::errc{host} == error)
            return guest;
    }
    // These errors have no std::errc name, so the platform supplies their values at run time. An
    // error found in neither table becomes 5.
    const platform::UnnamedSocketErrors unnamed = platform::unnamed_socket_errors();
    const std::pair<std::errc, int> unnamed_numbers[] = {
        {unnamed.socket_type_not_supported, 94},
        {unnamed.protocol_family_not_supported, 96},
        {unnamed.shut_down, 108},
        {unnamed.host_down, 112},
    };
    for (const auto& [host, guest] : unnamed_numbers) {
        if (host == error)
            return guest;
    }
    return input_output_error;
}

SocketResult<> guest_socket::bind(Endpoint endpoint) {
    const bool to_any = endpoint.address == any_address;
    if (!to_any && !is_loopback(endpoint))
        return std::unexpected(std::errc::address_not_available);
    KS_TRY_SOCKET(socket_.bind({to_any ? this_host : endpoint.address, endpoint.port}));
    bound_to_any_ = to_any;
    bound_ = true;
    return {};
}

SocketResult<> guest_socket::connect(Endpoint endpoint) {
    if (!is_loopback(endpoint))
        return std::unexpected(std::errc::network_unreachable);
    const SocketResult<> result = socket_.connect(endpoint);
    // A game may repeat connect() to learn whether a non-blocking attempt is done; being connected
    // already counts as success.
    return !result && result.error() == std::errc::already_connected ? SocketResult<>() : result;
}

SocketResult<> guest_socket::listen(int backlog) {
    // Left to itself, the system would bind the socket to every address of the PC.
    if (!bound_ && type_ == Type::stream)
        KS_TRY_SOCKET(bind({.address = any_address}));
    return socket_.listen(backlog);
}

SocketResult<Endpoint> guest_socket::local_endpoint() const {
    const Endpoint endpoint = KS_TRY_SOCKET(socket_.local_endpoint());
    return Endpoint{bound_to_any_ ? any_address : endpoint.address, endpoint.port};
}

// Only bit 0x800 has an effect, but the whole word is kept for reading back: 0x802 makes the
// socket non-blocking and reads as 0x802. If the host refuses, the old flags stay.
SocketResult<> guest_socket::set_status_flags(std::int32_t flags) {
    constexpr std::int32_t non_blocking = 0x800;
    KS_TRY_SOCKET(socket_.set_blocking((flags & non_blocking) == 0));
    status_flags_ = flags;
    return {};
}

SocketResult<int> guest_socket_table::open(guest_socket::Type type, int protocol) {
    using enum guest_socket::Type;
    if (type != stream && type != datagram)
        return std::unexpected(platform::unnamed_socket_errors().socket_type_not_supported);
    const auto kind =
        type == stream ? platform::SocketType::stream : platform::SocketType::datagram;
    platform::Socket socket = KS_TRY_SOCKET(platform::Socket::open(kind, protocol));

    const std::scoped_lock lock(mutex_);
    // An empty entry marks a free slot, so a closed descriptor is soon reused. With all 128 taken,
    // the new host socket is dropped again on return.
    const auto slot = std::ranges::find(slots_, Entry());
    if (slot == slots_.end())
        return std::unexpected(std::errc::too_many_files_open);
    *slot = std::make_shared<guest_socket>(std::move(socket), type);
    return slot - slots_.begin();
}

SocketResult<guest_socket_table::Entry> guest_socket_table::find(int descriptor) {
    const std::scoped_lock lock(mutex_);
    if (descriptor < 0 || descriptor >= std::ssize(slots_) || !slots_[descriptor])
        return std::unexpected(std::errc::bad_file_descriptor);
    // The caller gets its own share of the socket, which outlives a close() on another thread.
    return slots_[descriptor];
}

// Closing may linger, so both of these let go of their sockets after the lock.
SocketResult<> guest_socket_table::close(int descriptor) {
    // find() takes the same mutex, which is not recursive, so it must finish before the lock
    // below.
    const Entry socket = KS_TRY_SOCKET(find(descriptor));
    const std::scoped_lock lock(mutex_);
    // Between the two locks another thread may have closed this descriptor, and open() may have
    // given it to a new socket. Without the comparison, this call would close that new socket.
    if (slots_[descriptor] != socket)
        return std::unexpected(std::errc::bad_file_descriptor);
    slots_[descriptor] = nullptr;
    return {};
}

void guest_socket_table::close_all() {
    Slots closed;
    const std::scoped_lock lock(mutex_);
    slots_.swap(closed);
}

}  // namespace ks::net
