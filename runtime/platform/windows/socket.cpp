// Windows sockets 2.2, whose errors are turned into the numbers of the other systems.
#include "platform/socket.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/windows/win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace ks::platform {
namespace {

using std::chrono::milliseconds;

// Winsock's numbers differ from those of the C run time, so an untranslated WSAEWOULDBLOCK, 10035,
// would not compare equal to std::errc::operation_would_block.
constexpr std::pair<int, std::errc> error_numbers[] = {
    {WSAEINTR, std::errc::interrupted},
    {WSAEBADF, std::errc::bad_file_descriptor},
    {WSAEACCES, std::errc::permission_denied},
    {WSAEFAULT, std::errc::bad_address},
    {WSAEINVAL, std::errc::invalid_argument},
    {WSAEMFILE, std::errc::too_many_files_open},
    {WSAEWOULDBLOCK, std::errc::operation_would_block},
    {WSAEINPROGRESS, std::errc::operation_in_progress},
    {WSAEALREADY, std::errc::connection_already_in_progress},
    {WSAENOTSOCK, std::errc::not_a_socket},
    {WSAEDESTADDRREQ, std::errc::destination_address_required},
    {WSAEMSGSIZE, std::errc::message_size},
    {WSAEPROTOTYPE, std::errc::wrong_protocol_type},
    {WSAENOPROTOOPT, std::errc::no_protocol_option},
    {WSAEPROTONOSUPPORT, std::errc::protocol_not_supported},
    {WSAEOPNOTSUPP, std::errc::operation_not_supported},
    {WSAEAFNOSUPPORT, std::errc::address_family_not_supported},
    {WSAEADDRINUSE, std::errc::address_in_use},
    {WSAEADDRNOTAVAIL, std::errc::address_not_available},
    {WSAENETDOWN, std::errc::network_down},
    {WSAENETUNREACH, std::errc::network_unreachable},
    {WSAENETRESET, std::errc::network_reset},
    {WSAECONNABORTED, std::errc::connection_aborted},
    {WSAECONNRESET, std::errc::connection_reset},
    {WSAENOBUFS, std::errc::no_buffer_space},
    {WSAEISCONN, std::errc::already_connected},
    {WSAENOTCONN, std::errc::not_connected},
    {WSAETIMEDOUT, std::errc::timed_out},
    {WSAECONNREFUSED, std::errc::connection_refused},
    {WSAEHOSTUNREACH, std::errc::host_unreachable},
    {WSAENAMETOOLONG, std::errc::filename_too_long},
    // Errors that the C run time has no number for keep Winsock's, which no other error has.
    {WSAESOCKTNOSUPPORT, std::errc{WSAESOCKTNOSUPPORT}},
    {WSAEPFNOSUPPORT, std::errc{WSAEPFNOSUPPORT}},
    {WSAESHUTDOWN, std::errc{WSAESHUTDOWN}},
    {WSAEHOSTDOWN, std::errc{WSAEHOSTDOWN}},
};

std::errc errc_of(int error) {
    const auto* found = std::ranges::find(error_numbers, error, &std::pair<int, std::errc>::first);
    // An error that is not in the table becomes io_error and its number is lost. That goes for 0
    // as well, so callers must sort out success first.
    return found != std::end(error_numbers) ? found->second : std::errc::io_error;
}

// To be called straight after the call that failed, since another Winsock call may replace the
// thread's last error.
std::unexpected<std::errc> last_error() { return std::unexpected(errc_of(WSAGetLastError())); }

// For calls that report failure as SOCKET_ERROR; any other result counts as success and is
// dropped.
SocketResult<> checked(int result) {
    return result == SOCKET_ERROR ? last_error() : SocketResult<>();
}

// Winsock counts its starts; the one that succeeds is never ended.
std::atomic<bool> winsock_started{false};

// SOCKET is unsigned, and INVALID_SOCKET becomes -1 in the signed form that is kept.
SOCKET native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// The port is turned into network order, so 80 is stored as the bytes 0 and 80. The address is
// copied as it stands, its bytes being in that order already.
sockaddr_in address_of(Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    std::memcpy(&address.sin_addr, endpoint.address.data(), endpoint.address.size());
    return address;
}

// Serves getsockname and getpeername, which take the same parameters, and undoes what address_of
// does.
SocketResult<Endpoint> endpoint_from(auto* call, SOCKET socket) {
    sockaddr_in address{};
    int size = sizeof address;
    if (call(socket, reinterpret_cast<sockaddr*>(&address), &size) == SOCKET_ERROR)
        return last_error();
    Endpoint endpoint{.port = ntohs(address.sin_port)};
    std::memcpy(endpoint.address.data(), &address.sin_addr, endpoint.address.size());
    return endpoint;
}

// What getsockopt and setsockopt need to find an option. The level has a default, so only an
// option of another level, such as TCP_NODELAY, names one.
struct NativeOption {
    int name;
    int level = SOL_SOCKET;
};

// Nothing where Windows has no such option.
std::optional<NativeOption> native(SocketOption option) {
    using enum SocketOption;
    switch (option) {
    case debug: return NativeOption{SO_DEBUG};
    case is_listening: return NativeOption{SO_ACCEPTCONN};
    case reuse_address: return NativeOption{SO_REUSEADDR};
    case reuse_port: return std::nullopt;
    case keep_alive: return NativeOption{SO_KEEPALIVE};
    case do_not_route: return NativeOption{SO_DONTROUTE};
    case broadcast: return NativeOption{SO_BROADCAST};
    case urgent_data_inline: return NativeOption{SO_OOBINLINE};
    case send_buffer: return NativeOption{SO_SNDBUF};
    case receive_buffer: return NativeOption{SO_RCVBUF};
    case send_low_water: return NativeOption{SO_SNDLOWAT};
    case receive_low_water: return NativeOption{SO_RCVLOWAT};
    case pending_error: return NativeOption{SO_ERROR};
    case no_delay: return NativeOption{TCP_NODELAY, IPPROTO_TCP};
    }
    // A new SocketOption needs a case above, since reaching this point is undefined behaviour.
    std::unreachable();
}

NativeOption native(Direction direction) {
    return {direction == Direction::send ? SO_SNDTIMEO : SO_RCVTIMEO};
}

// T must be the type that Windows uses for the option, since its size is passed as the room there
// is. The value starts at zero, so an answer shorter than T leaves no stray bytes.
template <class T>
SocketResult<T> get(SOCKET socket, NativeOption option) {
    T value{};
    int size = sizeof value;
    if (getsockopt(socket, option.level, option.name, reinterpret_cast<char*>(&value), &size) ==
        SOCKET_ERROR)
        return last_error();
    return value;
}

// The size passed is that of the value's type, so callers must convert first: a timeout goes in as
// a DWORD and the linger setting as Winsock's own structure.
SocketResult<> set(SOCKET socket, NativeOption option, const auto& value) {
    return checked(setsockopt(socket, option.level, option.name,
                              reinterpret_cast<const char*>(&value), sizeof value));
}

// Used both ways by poll: from the wanted flags to the bits asked for, and from the bits returned
// to the flags seen.
constexpr std::pair<bool Socket::Events::*, short> event_bits[] = {
    {&Socket::Events::readable, POLLRDNORM}, {&Socket::Events::urgent, POLLRDBAND},
    {&Socket::Events::writable, POLLWRNORM}, {&Socket::Events::error, POLLERR},
    {&Socket::Events::hung_up, POLLHUP},     {&Socket::Events::invalid, POLLNVAL},
};

// What WSAPoll refuses to be asked for: it reports them unasked.
constexpr bool unasked(short bit) { return bit == POLLERR || bit == POLLHUP || bit == POLLNVAL; }

}  // namespace

Socket::Handle::~Handle() {
    // The value -1 stands for no socket. A failure to close has nowhere to go from a destructor
    // and is dropped.
    if (value_ != -1)
        closesocket(native(value_));
}

SocketResult<> start_sockets() {
    // Threads that meet here may each start Winsock, which it allows; the flag spares later calls
    // the work.
    if (winsock_started)
        return {};
    WSADATA data;
    // WSAStartup returns its error directly, as WSAGetLastError cannot be relied on before Winsock
    // has started.
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
        return std::unexpected(errc_of(error));
    // Set only after success, so a start that failed is tried again by the next call.
    winsock_started = true;
    return {};
}

UnnamedSocketErrors unnamed_socket_errors() {
    // The same four that error_numbers keeps under Winsock's own numbers; the two lists must
    // change together.
    return {std::errc{WSAESOCKTNOSUPPORT}, std::errc{WSAEPFNOSUPPORT}, std::errc{WSAESHUTDOWN},
            std::errc{WSAEHOSTDOWN}};
}

std::optional<Ipv4Address> parse_ipv4_address(const char* text) {
    Ipv4Address address;
    // Only 1 means success: 0 for malformed text and -1 for an error both give nothing. All four
    // parts are needed, so "127.1" is refused.
    return inet_pton(AF_INET, text, address.data()) == 1 ? std::optional(address) : std::nullopt;
}

SocketResult<Socket> Socket::open(SocketType type, int protocol) {
    const int kind = type == SocketType::stream ? SOCK_STREAM : SOCK_DGRAM;
    // Not letting child processes inherit the handle keeps them from holding the connection or
    // port open after it is closed here.
    const SOCKET socket = WSASocketW(AF_INET, kind, protocol, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return last_error();
    return Socket(static_cast<std::intptr_t>(socket));
}

SocketResult<> Socket::bind(Endpoint endpoint) {
    const sockaddr_in address = address_of(endpoint);
    return checked(::bind(native(handle_.value()), reinterpret_cast<const sockaddr*>(&address),
                          sizeof address));
}

// Where the other systems say that a connection is under way, Windows says that it would block.
SocketResult<> Socket::connect(Endpoint endpoint) {
    const sockaddr_in address = address_of(endpoint);
    const SocketResult<> connected = checked(::connect(
        native(handle_.value()), reinterpret_cast<const sockaddr*>(&address), sizeof address));
    // This is how a non-blocking socket starts to connect, so callers should take the result as
    // unfinished rather than failed.
    if (!connected && connected.error() == std::errc::operation_would_block)
        return std::unexpected(std::errc::operation_in_progress);
    return connected;
}

SocketResult<> Socket::listen(int backlog) {
    return checked(::listen(native(handle_.value()), backlog));
}

// Windows finds no name for a socket that is not bound, where the others give zeros.
SocketResult<Endpoint> Socket::local_endpoint() const {
    const SocketResult<Endpoint> endpoint = endpoint_from(getsockname, native(handle_.value()));
    // Only this error is read as "not bound"; others reach the caller unchanged.
    if (!endpoint && endpoint.error() == std::errc::invalid_argument)
        return Endpoint{};
    return endpoint;
}

SocketResult<Endpoint> Socket::peer_endpoint() const {
    return endpoint_from(getpeername, native(handle_.value()));
}

SocketResult<> Socket::set_blocking(bool blocking) {
    // The system's flag has the opposite sense: 1 asks for non-blocking.
    u_long non_blocking = !blocking;
    return checked(ioctlsocket(native(handle_.value()), FIONBIO, &non_blocking));
}

SocketResult<int> Socket::option(SocketOption option) const {
    const std::optional<NativeOption> name = native(option);
    if (!name)
        return std::unexpected(std::errc::no_protocol_option);
    // Reading the pending error also clears it, so a second read gives 0 unless something new has
    // failed.
    const SocketResult<int> value = get<int>(native(handle_.value()), *name);
    // The pending error is a Winsock number, given as the other systems number it.
    if (!value || option != SocketOption::pending_error || *value == 0)
        return value;
    // A pending WSAECONNREFUSED, 10061, comes out as the number of std::errc::connection_refused.
    // Zero has returned above, because errc_of would make an io_error of it.
    return static_cast<int>(errc_of(*value));
}

SocketResult<> Socket::set_option(SocketOption option, int value) {
    const std::optional<NativeOption> name = native(option);
    if (!name)
        return std::unexpected(std::errc::no_protocol_option);
    return set(native(handle_.value()), *name, value);
}

// Windows keeps both halves in 16 bits.
SocketResult<Linger> Socket::linger() const {
    const SocketResult<::linger> value = get<::linger>(native(handle_.value()), {SO_LINGER});
    if (!value)
        return std::unexpected(value.error());
    return Linger{value->l_onoff, value->l_linger};
}

SocketResult<> Socket::set_linger(Linger linger) {
    // Clamping keeps long times long: 70,000 seconds become 65,535, where a bare cast would wrap
    // to 4,464. Any non-zero `on` becomes 1.
    const ::linger value{static_cast<u_short>(linger.on != 0),
                         static_cast<u_short>(std::clamp(linger.seconds, 0, 0xFFFF))};
    return set(native(handle_.value()), {SO_LINGER}, value);
}

// Windows keeps a timeout as milliseconds in a DWORD.
SocketResult<milliseconds> Socket::timeout(Direction direction) const {
    // A result of 0 means that there is no limit, not that calls give up at once.
    const SocketResult<DWORD> limit = get<DWORD>(native(handle_.value()), native(direction));
    if (!limit)
        return std::unexpected(limit.error());
    return milliseconds(*limit);
}

SocketResult<> Socket::set_timeout(Direction direction, milliseconds limit) {
    // Windows takes 0 as no limit, and a negative limit ends up as 0 too. One too large for a
    // DWORD stays at the top instead of wrapping to a short one.
    const auto value = static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 0, MAXDWORD));
    return set(native(handle_.value()), native(direction), value);
}

SocketResult<> Socket::poll(std::span<Poll> polls, milliseconds limit) {
    // Any negative limit waits without end. One beyond INT_MAX milliseconds, about 24.8 days, is
    // cut to that.
    const int wait =
        limit.count() < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(limit.count(), INT_MAX));
    // With no sockets the call is only a sleep, and with a negative limit it does not return.
    if (polls.empty()) {  // WSAPoll wants a socket
        if (wait >= 0)
            sleep_for(milliseconds(wait));
        else
            for (;;)
                Sleep(INFINITE);
        return {};
    }
    // Filled in the order of `polls`, so that the same index pairs them when the results are
    // copied back.
    std::vector<WSAPOLLFD> entries;
    for (const Poll& poll : polls) {
        // The reference is good only for this round, as adding the next entry may move them all.
        WSAPOLLFD& entry =
            entries.emplace_back(WSAPOLLFD{.fd = native(poll.socket->handle_.value())});
        for (const auto& [event, bit] : event_bits)
            if (!unasked(bit))
                entry.events |= poll.wanted.*event ? bit : 0;
    }
    // The number of ready sockets is not passed on: running out of time is a success too, with no
    // flag seen.
    if (WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), wait) == SOCKET_ERROR)
        return last_error();
    for (std::size_t i = 0; i < polls.size(); ++i) {
        // Sets every flag anew, so nothing seen in an earlier call remains. Errors, hang-ups and
        // invalid sockets show up here even when they were not wanted.
        for (const auto& [event, bit] : event_bits)
            polls[i].seen.*event = (entries[i].revents & bit) != 0;
    }
    return {};
}

}  // namespace ks::platform
