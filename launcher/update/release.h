// What the updater reads and checks before it downloads anything: release versions, the release
// service's latest-release document, and the addresses and file names that it may use.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace ks::launcher {

// "v1.2.3" as one number that orders releases; -1 for any other text ("v1.2.3-rc1" too).
std::int64_t version_number(std::string_view text);

// How the release of one platform is packed, and how tar reads it. Linux's tar is GNU tar; the tar
// that Windows ships reads zip archives, and unpacks nothing outside the folder it is given.
struct ArchiveFormat {
    std::string_view suffix;                      // of the archive's file name
    std::span<const std::string_view> listing;    // tar's options, then the archive
    std::span<const std::string_view> unpacking;  // tar's options, then the archive, -C, a folder
};

namespace archive_options {
constexpr std::string_view gnu_listing[] = {"--list", "--absolute-names", "-zf"};
constexpr std::string_view gnu_unpacking[] = {"--no-same-owner", "-xzf"};
constexpr std::string_view zip_listing[] = {"-tf"};
constexpr std::string_view zip_unpacking[] = {"-xf"};
}  // namespace archive_options

constexpr ArchiveFormat linux_archive = {"-linux-x86_64.tar.gz", archive_options::gnu_listing,
                                         archive_options::gnu_unpacking};
constexpr ArchiveFormat windows_archive = {"-windows-x86_64.zip", archive_options::zip_listing,
                                           archive_options::zip_unpacking};
#ifdef _WIN32
inline constexpr const ArchiveFormat& platform_archive = windows_archive;
#else
inline constexpr const ArchiveFormat& platform_archive = linux_archive;
#endif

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
