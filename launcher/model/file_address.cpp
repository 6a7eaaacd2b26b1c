/*
 * Builds the address in one pass over the folder's bytes, copying or encoding each one, with no
 * state kept.
 */
#include "launcher/model/file_address.h"

#include <fmt/format.h>

namespace ks::launcher {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_address(std::string_view folder) {
    std::string address = folder.starts_with('/') ? "file://" : "file:///";
    for (const char c : folder) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte))
            address += c;
        else
            address += fmt::format("%{:02X}", byte);
    }
    return address;
}

}  // namespace ks::launcher
