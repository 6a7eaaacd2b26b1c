// What the updater reads and checks before it downloads anything: release versions, the release
// service's latest-release document, and the addresses and file names that it may use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "launcher/jobs/system_words.h"

namespace ks::launcher {

// "v1.2.3" as one number that orders releases; -1 for any other text ("v1.2.3-rc1" too).
std::int64_t version_number(std::string_view text);

struct Release {
    std::string tag, address, digest;  // the digest as 64 hexadecimal digits
};

// The release that a latest-release document offers: its tag and the last of its assets whose name
// ends in `suffix`, with a SHA-256 digest. Nothing when the document offers none.
std::optional<Release> offered_release(std::string_view document,
                                       std::string_view suffix = platform_archive.suffix);

// The options that keep curl to https, on redirects too, and the address after --url. Plain http
// is allowed to the loopback address alone, which is where the tests serve releases.
Result<std::vector<std::string>> curl_address_options(std::string_view address);

// The name under which a download is kept: the address's last part, when it is a plain file name
// that ends in `suffix`.
Result<std::string> download_name(std::string_view address,
                                  std::string_view suffix = platform_archive.suffix);

}  // namespace ks::launcher
