// The IPS and IPS32 patch formats.
#pragma once

#include <string_view>

#include "base/result.h"
#include "mods/patch.h"

namespace ks::pchtxt {

// `name` is for the error texts.
Result<std::vector<PatchRecord>> parse_ips(std::string_view name, ByteView file);

}  // namespace ks::pchtxt
