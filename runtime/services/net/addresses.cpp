// Byte order, and IPv4 addresses as text.
#include <cstring>

#include "platform/socket.h"
#include "services/net/handlers.h"
#include "services/net/net.h"

namespace ks::net {
namespace {

using platform::Ipv4Address;

// Swapping is its own inverse, so one function serves both directions: port 8080, 0x1F90, becomes
// 0x901F and back.
template <class T>
T swap_bytes(T value) {
    return std::byteswap(value);
}

char* address_to_text(int family, const Ipv4Address* address, char* out, std::uint32_t size) {
    if (family != family_ipv4 || !address || !out)
        return nullptr;
    const std::string text = fmt::format("{}", fmt::join(*address, "."));
    return text.size() < size ? std::strcpy(out, text.c_str()) : nullptr;
}

// The text lasts until the next call on the same thread. The longest address takes 16 bytes with
// its null, so it fits.
char* address_to_own_text(Ipv4Address address) {
    thread_local char text[24];
    return address_to_text(family_ipv4, &address, text, sizeof text);
}

// `out` is written only if the text parses.
bool text_to_address(int family, const char* text, Ipv4Address* out) {
    if (family != family_ipv4 || !text || !out)
        return false;
    const std::optional<Ipv4Address> address = platform::parse_ipv4_address(text);
    if (address)
        *out = *address;
    return address.has_value();
}

std::uint32_t broadcast_address(std::uint32_t address, std::uint32_t mask) {
    return address | ~mask;
}

constexpr host_handler_entry text_handlers[] = {
    {"nn::ldn::MakeBroadcastAddress", handler<broadcast_address>},
    {"nn::socket::InetNtoa", handler<address_to_own_text>},
    {"nn::socket::InetPton", handler<text_to_address>},
    {"nn::socket::InetNtop", handler<address_to_text>},
};

constexpr host_handler_entry swap_handlers[] = {
    {"nn::socket::InetHtons", handler<swap_bytes<std::uint16_t>>},
    {"nn::socket::InetNtohs", handler<swap_bytes<std::uint16_t>>},
    {"nn::socket::InetHtonl", handler<swap_bytes<std::uint32_t>>},
    {"nn::socket::InetNtohl", handler<swap_bytes<std::uint32_t>>},
    {"nnsocketInetHtons", handler<swap_bytes<std::uint16_t>>},
    {"nnsocketInetNtohs", handler<swap_bytes<std::uint16_t>>},
};

}  // namespace

core::HandlerTable address_handlers() { return text_handlers; }
core::HandlerTable byte_order_handlers() { return swap_handlers; }

}  // namespace ks::net
