/*
 * Runs the release parsing on literal inputs, with no server: a tag becomes a comparable number, a
 * release document yields one archive, and addresses and file names are vetted before curl and the
 * disk see them. Refused input comes back as -1 or an empty optional, so the tables mix accepted
 * values with ones that must yield nothing.
 */
#include "launcher/update/release.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using testing::ElementsAre;

TEST(Release, VersionNumbers) {
    const struct {
        std::string_view text;
        std::int64_t number;
    } cases[] = {
        {"v0.4.0", 400000}, {"v0.10.0", 1000000},
        {"v0.9.9", 900009}, {"v1.0.0", 10000000000},
        {"v0.4.0-rc1", -1}, {"0.4.0", -1},
        {"v0.4", -1},       {"v0.4.0.1", -1},
        {"v-1.0.0", -1},    {"", -1},
    };
    for (const auto& row : cases)
        EXPECT_EQ(version_number(row.text), row.number) << row.text;
    EXPECT_GT(version_number("v0.10.0"), version_number("v0.9.9"));
}

// The asset's own name stays "x" and `name` goes only into the address, so the choice of archive
// has to rest on the address.
std::string asset(std::string_view name, std::string_view digest) {
    return fmt::format(
        R"({{"name": "x", "digest": "{}", "browser_download_url": "https://r.example/{}"}})",
        digest, name);
}

TEST(Release, ChoosesTheLastArchiveForThisPlatform) {
    const std::string d1(64, 'a'), d2(64, 'b');
    // Both optionals are empty where no release may be offered. An expected digest is the bare 64
    // digits, without "sha256:".
    const struct {
        std::string name, document;
        std::optional<std::string> address, digest;
    } cases[] = {
        {"two archives",
         fmt::format(R"({{"tag_name": "v0.5.0", "assets": [{}, {}, {}]}})",
                     asset("k-v0.5.0-linux-x86_64.tar.gz", "sha256:" + d1),
                     asset("k-v0.5.0-linux-x86_64-debug.tar.gz", "sha256:" + d2),
                     asset("k2-v0.5.0-linux-x86_64.tar.gz", "sha256:" + d2)),
         "https://r.example/k2-v0.5.0-linux-x86_64.tar.gz", d2},
        {"only another platform's",
         fmt::format(R"({{"tag_name": "v0.5.0", "assets": [{}]}})",
                     asset("k-v0.5.0-windows-x86_64.zip", "sha256:" + d1)),
         {},
         {}},
        {"no digest",
         fmt::format(R"({{"tag_name": "v0.5.0", "assets": [{}]}})",
                     asset("k-v0.5.0-linux-x86_64.tar.gz", "")),
         {},
         {}},
        {"another digest",
         fmt::format(R"({{"assets": [{}]}})",
                     asset("k-linux-x86_64.tar.gz", "md5:" + d1.substr(0, 57))),
         {},
         {}},
        {"cut off", R"({"tag_name": "v0.5.0", "assets": [{"browser_download_url")", {}, {}},
        {"not an object", R"(["v0.5.0"])", {}, {}},
    };
    for (const auto& row : cases) {
        const auto release = offered_release(row.document);
        EXPECT_EQ(release.has_value(), row.address.has_value()) << row.name;
        // Line by line the presence is compared first; this guard then keeps a mismatch from
        // dereferencing an empty optional.
        if (release && row.address) {
            EXPECT_EQ(release->tag, "v0.5.0") << row.name;
            EXPECT_EQ(release->address, *row.address) << row.name;
            EXPECT_EQ(release->digest, *row.digest) << row.name;
        }
    }
}

TEST(Release, KeepsCurlToHttpsAndToPlainFileNames) {
    EXPECT_THAT(*curl_address_options("https://r.example/latest"),
                ElementsAre("--proto", "=https", "--proto-redir", "=https", "--url",
                            "https://r.example/latest"));
    EXPECT_THAT(*curl_address_options("http://127.0.0.1:8080/latest"),
                ElementsAre("--proto", "=http", "--proto-redir", "=http", "--url",
                            "http://127.0.0.1:8080/latest"));
    // Plain http passes only for the loopback host itself, not for a host name that merely begins
    // with 127.0.0.1. An address starting with "-" would read as a curl option.
    for (const std::string_view refused :
         {"http://r.example/latest", "-o/etc/passwd", "file:///etc/passwd", "ftp://r.example/x",
          "http://127.0.0.1.r.example/x", "https://r.example/a b", "https://", ""})
        EXPECT_FALSE(curl_address_options(refused)) << refused;

    EXPECT_EQ(*download_name("https://r.example/d/k-v1.0.0-linux-x86_64.tar.gz?x=1"),
              "k-v1.0.0-linux-x86_64.tar.gz");
    for (const std::string_view refused :
         {"https://r.example/d/..", "https://r.example/d/.hidden-linux-x86_64.tar.gz",
          "https://r.example/d/k.zip", "https://r.example/d/-linux-x86_64.tar.gz",
          "https://r.example/d/a%2F..%2Fb-linux-x86_64.tar.gz"})
        EXPECT_FALSE(download_name(refused)) << refused;
}

}  // namespace
}  // namespace ks::launcher
