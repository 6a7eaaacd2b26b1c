// The guest's socket options: BSD's numbers and layouts.
#include "services/net/guest_socket.h"

namespace ks::net {
namespace {

using platform::Direction;
using platform::SocketOption;
using std::chrono::milliseconds;

constexpr int socket_level = 0xFFFF;
constexpr int tcp_level = 6;
constexpr int tcp_no_delay = 1;

// The options of the socket level that are more than a number handed on.
enum SpecialOption {
    linger = 0x80,
    no_signal_on_broken_pipe = 0x800,
    send_timeout = 0x1005,
    receive_timeout = 0x1006,
    pending_error = 0x1007,
    socket_type = 0x1008,
};

// The guest's numbers on the left, the platform's options on the right. Their values pass through
// as a plain int in both directions.
constexpr std::pair<int, SocketOption> plain_options[] = {
    {0x1, SocketOption::debug},
    {0x2, SocketOption::is_listening},
    {0x4, SocketOption::reuse_address},
    {0x8, SocketOption::keep_alive},
    {0x10, SocketOption::do_not_route},
    {0x20, SocketOption::broadcast},
    {0x100, SocketOption::urgent_data_inline},
    {0x200, SocketOption::reuse_port},
    {0x1001, SocketOption::send_buffer},
    {0x1002, SocketOption::receive_buffer},
    {0x1003, SocketOption::send_low_water},
    {0x1004, SocketOption::receive_low_water},
};

// Two 64-bit fields, 16 bytes in all; decoded_timeout tells this form from the short one by that
// size.
struct TimeValue {
    std::int64_t seconds, microseconds;
};

// What is not served is not an error: option then returns an empty value and set_option reports
// success without a look at the value.
bool is_served(int level, int name) {
    return level == socket_level || (level == tcp_level && name == tcp_no_delay);
}

// Expects a pair that is_served has accepted. At the TCP level that leaves one name, so it is not
// compared again.
SocketResult<SocketOption> plain_option(int level, int name) {
    if (level == tcp_level)
        return SocketOption::no_delay;
    for (const auto& [number, option] : plain_options) {
        if (number == name)
            return option;
    }
    return std::unexpected(std::errc::no_protocol_option);
}

// Meant for the two timeout names; any other name would count as receive.
Direction direction_of(int name) {
    return name == send_timeout ? Direction::send : Direction::receive;
}

Bytes encoded(const auto& value) {
    const ByteView bytes = record_bytes(value);
    return {bytes.begin(), bytes.end()};
}

template <class T>
SocketResult<T> decoded(ByteView value) {
    // A longer value is accepted and its tail ignored; a shorter one would be read past its end.
    if (value.size() < sizeof(T))
        return invalid_argument;
    return load<T>(value.data());
}

// A TimeValue or, in a shorter value, 32 bits of milliseconds.
SocketResult<milliseconds> decoded_timeout(ByteView value) {
    // The length decides the form: from 16 bytes on it is a TimeValue, from 4 to 15 bytes a count
    // of milliseconds, and below 4 an error. {2, 500000} gives 2000 + 500 = 2500 ms, and a
    // remainder under 1000 microseconds is dropped. Seconds are cut to 32 bits, so the product
    // fits in 64.
    if (const auto time = decoded<TimeValue>(value))
        return milliseconds(static_cast<std::uint32_t>(time->seconds) * 1000LL +
                            time->microseconds / 1000);
    return milliseconds(KS_TRY_SOCKET(decoded<std::uint32_t>(value)));
}

}  // namespace

SocketResult<Bytes> guest_socket::option(int level, int name) const {
    if (!is_served(level, name))
        return Bytes();
    // The level need not be looked at again: at the TCP level only name 1 gets this far, and no
    // case has that number.
    switch (name) {
    case linger: return encoded(KS_TRY_SOCKET(socket_.linger()));
    case no_signal_on_broken_pipe: return encoded(0);
    case socket_type: return encoded(type_);
    case send_timeout:
    case receive_timeout: {
        const std::int64_t limit = KS_TRY_SOCKET(socket_.timeout(direction_of(name))).count();
        // 2500 ms becomes {2, 500000}, the reverse of decoded_timeout.
        return encoded(TimeValue{limit / 1000, limit % 1000 * 1000});
    }
    case pending_error: {
        // The pending error arrives as the host's code and has to be translated, as the guest
        // compares it with its own errno numbers.
        const std::errc error{KS_TRY_SOCKET(socket_.option(SocketOption::pending_error))};
        return encoded(guest_error_number(error));
    }
    }
    const SocketOption option = KS_TRY_SOCKET(plain_option(level, name));
    return encoded(KS_TRY_SOCKET(socket_.option(option)));
}

SocketResult<> guest_socket::set_option(int level, int name, ByteView value) {
    if (!is_served(level, name))
        return {};
    // pending_error and socket_type have no case here and are not among the plain options, so an
    // attempt to set them ends in no_protocol_option.
    switch (name) {
    case linger: {
        const auto [on, seconds] = KS_TRY_SOCKET(decoded<platform::Linger>(value));
        return socket_.set_linger({on != 0, static_cast<std::uint16_t>(seconds)});
    }
    case no_signal_on_broken_pipe: return {};
    case send_timeout:
    case receive_timeout:
        return socket_.set_timeout(direction_of(name), KS_TRY_SOCKET(decoded_timeout(value)));
    }
    // The value is decoded before the name is looked up, so a value under 4 bytes is
    // invalid_argument even for an unknown option.
    const int number = KS_TRY_SOCKET(decoded<int>(value));
    return socket_.set_option(KS_TRY_SOCKET(plain_option(level, name)), number);
}

}  // namespace ks::net
