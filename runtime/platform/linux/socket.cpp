/*
 * Implements IPv4 sockets over the system's calls and returns errno values as std::errc. Most of
 * the work is translation between the program's types and the system's: addresses pass through
 * call_with and endpoint_from, options through native, get and set. poll does more: it copies its
 * requests into the system's form, keeps to one deadline across interruptions and copies the
 * answers back.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

#include <vector>

#include "platform/clock.h"

namespace ks::platform {
namespace {

using std::chrono::milliseconds;

// Must come straight after the failed call, before anything else can change errno.
std::unexpected<std::errc> last_error() { return std::unexpected(std::errc{errno}); }

SocketResult<> checked(int result) { return result < 0 ? last_error() : SocketResult<>(); }

// bind and connect have the same signature, so either fits. The port is swapped to network order;
// the address is copied bit for bit, as inet_pton already stores it in network order.
SocketResult<> call_with(auto* call, int socket, Endpoint endpoint) {
    const sockaddr_in address{.sin_family = AF_INET,
                              .sin_port = htons(endpoint.port),
                              .sin_addr = std::bit_cast<in_addr>(endpoint.address)};
    return checked(TEMP_FAILURE_RETRY(
        call(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address)));
}

SocketResult<Endpoint> endpoint_from(auto* call, int socket) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (call(socket, reinterpret_cast<sockaddr*>(&address), &size) < 0)
        return last_error();
    return Endpoint{std::bit_cast<Ipv4Address>(address.sin_addr), ntohs(address.sin_port)};
}

struct NativeOption {
    int name;
    int level = SOL_SOCKET;
};

// Options sit at SOL_SOCKET unless a case names another level, as no_delay does. A new enumerator
// needs a case here, or control reaches std::unreachable, which is undefined behaviour.
NativeOption native(SocketOption option) {
    using enum SocketOption;
    switch (option) {
    case debug: return {SO_DEBUG};
    case is_listening: return {SO_ACCEPTCONN};
    case reuse_address: return {SO_REUSEADDR};
    case reuse_port: return {SO_REUSEPORT};
    case keep_alive: return {SO_KEEPALIVE};
    case do_not_route: return {SO_DONTROUTE};
    case broadcast: return {SO_BROADCAST};
    case urgent_data_inline: return {SO_OOBINLINE};
    case send_buffer: return {SO_SNDBUF};
    case receive_buffer: return {SO_RCVBUF};
    case send_low_water: return {SO_SNDLOWAT};
    case receive_low_water: return {SO_RCVLOWAT};
    case pending_error: return {SO_ERROR};
    case no_delay: return {TCP_NODELAY, IPPROTO_TCP};
    }
    std::unreachable();
}

NativeOption native(Direction direction) {
    return {direction == Direction::send ? SO_SNDTIMEO : SO_RCVTIMEO};
}

template <class T>
SocketResult<T> get(int socket, NativeOption option) {
    // T has to match what the kernel writes for the option: int for flags and sizes, timeval for
    // timeouts, the layout of linger for SO_LINGER.
    T value{};
    socklen_t size = sizeof value;
    if (getsockopt(socket, option.level, option.name, &value, &size) < 0)
        return last_error();
    return value;
}

SocketResult<> set(int socket, NativeOption option, const auto& value) {
    return checked(setsockopt(socket, option.level, option.name, &value, sizeof value));
}

// poll reads this table in both directions. The kernel reports POLLERR, POLLHUP and POLLNVAL
// whether or not they are asked for.
constexpr std::pair<bool Socket::Events::*, short> event_bits[] = {
    {&Socket::Events::readable, POLLIN},  {&Socket::Events::urgent, POLLPRI},
    {&Socket::Events::writable, POLLOUT}, {&Socket::Events::error, POLLERR},
    {&Socket::Events::hung_up, POLLHUP},  {&Socket::Events::invalid, POLLNVAL},
};

// Linger goes to the kernel as it is, in place of the system's struct.
static_assert(sizeof(Linger) == sizeof(::linger));

}  // namespace

Socket::Handle::~Handle() {
    if (value_ >= 0)
        ::close(static_cast<int>(value_));
}

SocketResult<> start_sockets() { return {}; }

UnnamedSocketErrors unnamed_socket_errors() {
    return {std::errc{ESOCKTNOSUPPORT}, std::errc{EPFNOSUPPORT}, std::errc{ESHUTDOWN},
            std::errc{EHOSTDOWN}};
}

std::optional<Ipv4Address> parse_ipv4_address(const char* text) {
    Ipv4Address address;
    // inet_pton returns 1 for a valid address and 0 for malformed text.
    return inet_pton(AF_INET, text, &address) == 1 ? std::optional(address) : std::nullopt;
}

SocketResult<Socket> Socket::open(SocketType type, int protocol) {
    const int kind = type == SocketType::stream ? SOCK_STREAM : SOCK_DGRAM;
    const int descriptor = socket(AF_INET, kind | SOCK_CLOEXEC, protocol);
    if (descriptor < 0)
        return last_error();
    return Socket(descriptor);
}

SocketResult<> Socket::bind(Endpoint endpoint) {
    return call_with(::bind, static_cast<int>(handle_.value()), endpoint);
}
SocketResult<> Socket::connect(Endpoint endpoint) {
    return call_with(::connect, static_cast<int>(handle_.value()), endpoint);
}
SocketResult<> Socket::listen(int backlog) {
    return checked(::listen(static_cast<int>(handle_.value()), backlog));
}

SocketResult<Endpoint> Socket::local_endpoint() const {
    return endpoint_from(getsockname, static_cast<int>(handle_.value()));
}
SocketResult<Endpoint> Socket::peer_endpoint() const {
    return endpoint_from(getpeername, static_cast<int>(handle_.value()));
}

SocketResult<> Socket::set_blocking(bool blocking) {
    // FIONBIO takes nonzero for non-blocking, the opposite sense of the parameter.
    int non_blocking = !blocking;
    return checked(ioctl(static_cast<int>(handle_.value()), FIONBIO, &non_blocking));
}

SocketResult<int> Socket::option(SocketOption option) const {
    // A buffer size set to 65536 is read here as 131072 and halved to 65536 again.
    SocketResult<int> value = get<int>(static_cast<int>(handle_.value()), native(option));
    // Linux reports twice the size that was set: it counts its own bookkeeping.
    if (value && (option == SocketOption::send_buffer || option == SocketOption::receive_buffer))
        *value /= 2;
    return value;
}

SocketResult<> Socket::set_option(SocketOption option, int value) {
    return set(static_cast<int>(handle_.value()), native(option), value);
}

SocketResult<Linger> Socket::linger() const {
    return get<Linger>(static_cast<int>(handle_.value()), {SO_LINGER});
}
SocketResult<> Socket::set_linger(Linger linger) {
    return set(static_cast<int>(handle_.value()), {SO_LINGER}, linger);
}

SocketResult<milliseconds> Socket::timeout(Direction direction) const {
    const SocketResult<timeval> limit =
        get<timeval>(static_cast<int>(handle_.value()), native(direction));
    if (!limit)
        return std::unexpected(limit.error());
    // Drops any part of a millisecond; a timeout that was never set reads as 0.
    return milliseconds(limit->tv_sec * 1000 + limit->tv_usec / 1000);
}

SocketResult<> Socket::set_timeout(Direction direction, milliseconds limit) {
    // For example, 1500 ms becomes 1 s and 500000 microseconds.
    return set(static_cast<int>(handle_.value()), native(direction),
               timeval{limit.count() / 1000, limit.count() % 1000 * 1000});
}

SocketResult<> Socket::poll(std::span<Poll> polls, milliseconds limit) {
    std::vector<pollfd> entries;
    for (const Poll& poll : polls) {
        // Entries keep the order of polls, which lets the answers be matched by index below.
        pollfd& entry =
            entries.emplace_back(pollfd{.fd = static_cast<int>(poll.socket->handle_.value())});
        for (const auto& [event, bit] : event_bits)
            entry.events |= poll.wanted.*event ? bit : 0;
    }
    // Fixed once, so that retries after signals do not lengthen the wait.
    const Clock::time_point deadline = deadline_after(limit);
    // TEMP_FAILURE_RETRY evaluates its whole expression again, so each retry asks for the time
    // still left. Rounding up turns 0.4 ms into 1, not into a 0 that would return early. A
    // negative limit becomes -1, which waits without end.
    const auto time_left = [&]() -> int {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        return limit.count() < 0 ? -1 : std::max(left, milliseconds::zero()).count();
    };
    if (TEMP_FAILURE_RETRY(::poll(entries.data(), entries.size(), time_left())) < 0)
        return last_error();
    // A timeout comes here too, and then every seen flag is set to false.
    for (std::size_t i = 0; i < polls.size(); ++i) {
        for (const auto& [event, bit] : event_bits)
            polls[i].seen.*event = (entries[i].revents & bit) != 0;
    }
    return {};
}

}  // namespace ks::platform
