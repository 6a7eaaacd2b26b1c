// nn::socket and its C names. A call that fails sets the guest's errno and returns -1.
#include "core/exit.h"
#include "core/handler_call.h"
#include "core/registry.h"
#include "services/net/guest_socket.h"
#include "services/net/handlers.h"
#include "services/net/poll.h"

namespace ks::net {
namespace {

// The record as it lies in guest memory, so the order and widths of the fields are fixed. The
// defaults fill in what write_name does not set.
struct guest_sockaddr_in {
    std::uint8_t length = sizeof(guest_sockaddr_in);
    std::uint8_t family = family_ipv4;
    std::uint16_t port;  // big-endian
    platform::Ipv4Address address;
    std::uint8_t zero[8]{};
};

constexpr std::unexpected wrong_family(std::errc::address_family_not_supported);

// Set by initialize and cleared by finalize; serve tests it before it runs any work.
std::atomic<bool> initialized;
// Without a destructor at exit, a guest thread that is still inside a call then finds the table
// intact.
[[clang::no_destroy]] guest_socket_table sockets;

// The guest's errno lives wherever its own __errno_location says, so that handler is called for
// the address. If there is none, the failure cannot be reported and the guest is trapped; the call
// below relies on the trap not returning.
void nnnet_set_errno(Ctx& c, int number) {
    constexpr const char* name = "__errno_location";
    const core::GuestFunction locate = core::handler_lookup(name);
    if (!locate) {
        core::buffered_printf("nnnet: no handler for %s\n", name);
        core::guest_trap("nnnet: missing handler", core::guest_caller(c));
    }
    *core::call_handler<std::int32_t*>(c, locate) = number;
}

// What every call has in common. `work` returns a SocketResult of a number, or of nothing for 0.
int serve(Ctx& c, const char* operation, auto work) {
    if (!initialized) {
        core::buffered_printf(
            "\nnn::socket::%s called before nn::socket::Initialize: the SDK aborts here.\n",
            operation);
        core::guest_trap("nn::socket call before Initialize (SDK abort)", core::guest_caller(c));
    }
    // The work runs after the check above, so its lambda may count on an initialised library. An
    // error becomes a guest errno and -1 here, which lets the handlers deal in results alone.
    const auto result = work();
    if (!result) {
        nnnet_set_errno(c, guest_error_number(result.error()));
        return -1;
    }
    if constexpr (std::is_void_v<decltype(*result)>)
        return 0;
    else
        return *result;
}

// Adds the descriptor lookup to serve: an unknown descriptor ends with the error of find, and work
// does not run. The lambda names its return type because the early return of an error and the
// result of work must agree on one.
int serve_socket(Ctx& c, const char* operation, int descriptor, auto work) {
    return serve(c, operation, [&]() -> std::invoke_result_t<decltype(work), guest_socket&> {
        // The entry is held in this local while work uses the socket that it leads to.
        const guest_socket_table::Entry socket = KS_TRY_SOCKET(sockets.find(descriptor));
        return work(*socket);
    });
}

// Null gives invalid_argument and a family other than IPv4 gives address_family_not_supported. The
// port is swapped to host order: the bytes 0x1F 0x90 load as 0x901F and become 0x1F90, which is
// 8080.
SocketResult<Endpoint> endpoint_of(const guest_sockaddr_in* address) {
    if (!address)
        return invalid_argument;
    if (address->family != family_ipv4)
        return wrong_family;
    return Endpoint{address->address, std::byteswap(address->port)};
}

// Where a call puts a value whose size the caller limits.
struct Output {
    void* data;
    // In and out: the room on entry, and a length that the caller of write stores afterwards.
    std::uint32_t* size;

    bool is_usable() const { return data && size && *size != 0; }

    // Cuts the value to the room: with *size at 8, a longer value leaves its first 8 bytes. It
    // relies on is_usable having been checked and does not change *size.
    std::uint32_t write(ByteView value) const {
        const std::uint32_t written = std::min<std::size_t>(*size, value.size());
        std::memcpy(data, value.data(), written);
        return written;
    }
};

int initialize(const Ctx& c) {
    // The exchange tests and sets in one step, so of two threads that arrive together one goes on
    // and the other is trapped.
    if (initialized.exchange(true)) {
        core::guest_trap("nn::socket::Initialize(Config): [sdk] abort (already initialised)",
                         core::guest_caller(c));
    }
    // A failure is not the game's to hear of: its sockets then fail to open.
    (void)platform::start_sockets();
    return 0;
}

// Going through serve means that a Finalize without an Initialize is trapped too. Clearing the
// flag makes a later Initialize valid again.
int finalize(Ctx& c) {
    return serve(c, "Finalize", [] {
        sockets.close_all();
        initialized = false;
        return SocketResult<>();
    });
}

int open_socket(Ctx& c, int family, guest_socket::Type type, int protocol) {
    return serve(c, "Socket", [&] {
        return family == family_ipv4 ? sockets.open(type, protocol) : wrong_family;
    });
}

int close_socket(Ctx& c, int descriptor) {
    return serve(c, "Close", [&] { return sockets.close(descriptor); });
}

int bind_socket(Ctx& c, int descriptor, const guest_sockaddr_in* address) {
    return serve_socket(c, "Bind", descriptor, [&](guest_socket& socket) -> SocketResult<> {
        return socket.bind(KS_TRY_SOCKET(endpoint_of(address)));
    });
}

// A size of 0 counts as no address: bind_socket gets null, which endpoint_of turns into
// invalid_argument.
int bind_sized(Ctx& c, int descriptor, const guest_sockaddr_in* address, std::uint32_t size) {
    return bind_socket(c, descriptor, size != 0 ? address : nullptr);
}

int connect_socket(Ctx& c, int descriptor, const guest_sockaddr_in* address) {
    return serve_socket(c, "Connect", descriptor, [&](guest_socket& socket) -> SocketResult<> {
        return socket.connect(KS_TRY_SOCKET(endpoint_of(address)));
    });
}

int listen_on(Ctx& c, int descriptor, int backlog) {
    return serve_socket(c, "Listen", descriptor,
                        [&](guest_socket& socket) { return socket.listen(backlog); });
}

// The buffer is checked before the name's own error is looked at, so a call with both faults
// reports invalid_argument.
SocketResult<> write_name(Output out, SocketResult<Endpoint> name) {
    if (!out.is_usable())
        return invalid_argument;
    const Endpoint endpoint = KS_TRY_SOCKET(name);
    // write reads the room from *size, so this has to come before the full length is stored there.
    // A caller with too little room gets a cut record and can tell so from the larger length.
    out.write(record_bytes(
        guest_sockaddr_in{.port = std::byteswap(endpoint.port), .address = endpoint.address}));
    *out.size = sizeof(guest_sockaddr_in);
    return {};
}

int get_own_name(Ctx& c, int descriptor, Output out) {
    return serve_socket(c, "GetSockName", descriptor, [&](guest_socket& socket) {
        return write_name(out, socket.local_endpoint());
    });
}

int get_peer_name(Ctx& c, int descriptor, Output out) {
    return serve_socket(c, "GetPeerName", descriptor, [&](guest_socket& socket) {
        return write_name(out, socket.peer_endpoint());
    });
}

// Commands other than 3 and 4 are refused with invalid_argument. Reading returns the flags as the
// call's result, while setting returns 0.
int control(Ctx& c, int descriptor, int command, std::int32_t value) {
    constexpr int get_flags = 3, set_flags = 4;
    return serve_socket(c, "Fcntl", descriptor, [&](guest_socket& socket) -> SocketResult<int> {
        if (command == get_flags)
            return socket.status_flags();
        if (command != set_flags)
            return invalid_argument;
        KS_TRY_SOCKET(socket.set_status_flags(value));
        return 0;
    });
}

int get_option(Ctx& c, int descriptor, int level, int name, Output out) {
    return serve_socket(c, "GetSockOpt", descriptor, [&](guest_socket& socket) -> SocketResult<> {
        if (!out.is_usable())
            return invalid_argument;
        // An empty value means that the option is not served: the call still returns 0, with the
        // buffer and its size as they were. Otherwise *size becomes the number of bytes written,
        // not the full length as in write_name.
        if (const Bytes value = KS_TRY_SOCKET(socket.option(level, name)); !value.empty())
            *out.size = out.write(value);
        return {};
    });
}

int set_option(Ctx& c, int descriptor, int level, int name, const std::uint8_t* value,
               std::uint32_t size) {
    return serve_socket(c, "SetSockOpt", descriptor, [&](guest_socket& socket) {
        return value ? socket.set_option(level, name, {value, size}) : invalid_argument;
    });
}

// The guest's array is used in place as PollEntry, 8 bytes an entry, so that layout must not
// change. The checks go in order: null with a nonzero count, or a limit below -1, is
// invalid_argument; 536870912 entries or more are a bad address, before any entry is read. A limit
// of -1 is passed on as it is.
int poll_entries(Ctx& c, PollEntry* entries, std::uint32_t count, int limit_ms) {
    constexpr std::uint32_t too_many = 1 << 29;
    return serve(c, "Poll", [&]() -> SocketResult<int> {
        if ((!entries && count != 0) || limit_ms < -1)
            return invalid_argument;
        if (count >= too_many)
            return std::unexpected(std::errc::bad_address);
        if (count == 0)
            return std::unexpected(std::errc{});
        return poll_sockets(sockets, {entries, count}, std::chrono::milliseconds(limit_ms));
    });
}

// Both families of names share the table of sockets and the flag, so the nnsocket names too need
// nn::socket::Initialize first. The two forms of Bind differ: one passes a size and goes through
// bind_sized.
constexpr host_handler_entry nnnet_handlers[] = {
    {"nn::socket::Initialize", handler<initialize>},
    {"nn::socket::Finalize", handler<finalize>},
    {"nn::socket::Socket", handler<open_socket>},
    {"nn::socket::Close", handler<close_socket>},
    {"nn::socket::Bind", handler<bind_sized>},
    {"nn::socket::Listen", handler<listen_on>},
    {"nnsocketSocket", handler<open_socket>},
    {"nnsocketClose", handler<close_socket>},
    {"nnsocketBind", handler<bind_socket>},
    {"nnsocketConnect", handler<connect_socket>},
    {"nnsocketGetSockName", handler<get_own_name>},
    {"nnsocketGetPeerName", handler<get_peer_name>},
    {"nnsocketFcntl", handler<control>},
    {"nnsocketPoll", handler<poll_entries>},
    {"nnsocketGetSockOpt", handler<get_option>},
    {"nnsocketSetSockOpt", handler<set_option>},
};

}  // namespace

core::HandlerTable socket_handlers() { return nnnet_handlers; }

}  // namespace ks::net
