/*
 * Feeds one input to the IPS, text patch, escape and settings parsers in turn and drops their
 * results, as refused input is normal.
 */
#include "base/mod_settings.h"
#include "mods/ips.h"
#include "mods/text_patch.h"
#include "mods/unescape.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ks::ByteView input(data, size);
    std::ignore = ks::pchtxt::parse_ips("fuzz", input);
    std::ignore = ks::pchtxt::parse_pchtxt("fuzz", input.text());
    std::ignore = ks::pchtxt::unescape(input.text());
    ks::ModSettings::parse(input.text());
    return 0;
}
