// What the updater reads and checks before it downloads anything: release versions, the release
// service's latest-release document, and the addresses and file names that it may use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace ks::launcher {

// "v1.2.3" as one number that orders releases; -1 for any other text ("v1.2.3-rc1" too).
std::int64_t version_number(std::string_view text);

// The archive of a release for this platform.
constexpr std::string_view archive_suffix = "-linux-x86_64.tar.gz";

struct Release {
    std::string tag, address, digest;  // the digest as 64 hexadecimal digits
};

// The release that a latest-release document offers: its tag and the last of its assets that is
// an archive for this platform with a SHA-256 digest. Nothing when the document offers none.
std::optional<Release> offered_release(std::string_view document);

// The options that keep curl to https, on redirects too, and the address after --url. Plain http
// is allowed to the loopback address alone, which is where the tests serve releases.
Result<std::vector<std::string>> curl_address_options(std::string_view address);

// The name under which a download is kept: the address's last part, when it is a plain file name
// of an archive for this platform.
Result<std::string> download_name(std::string_view address);

}  // namespace ks::launcher
