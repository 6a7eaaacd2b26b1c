/*
 * Turns text from the release service into values that the updater can act on, and refuses what
 * does not fit. A version becomes one comparable number, and the JSON document becomes a tag, an
 * address and a digest. An address becomes curl's arguments or a local file name. Nothing here
 * touches the network or the disk, and the functions keep no state between calls.
 */
#include "launcher/update/release.h"

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace ks::launcher {
namespace {

using Json = nlohmann::json;

constexpr std::string_view digest_prefix = "sha256:";
constexpr std::size_t digest_length = 64;
// "v1.2.3" becomes 10,000,000,000 + 200,000 + 3 = 10,000,200,003, so comparing two numbers
// compares major, then minor, then the last part.
constexpr std::int64_t major_step = 10'000'000'000, minor_step = 100'000;

// Takes the digits off the front of `text`, so that the caller goes on with what follows them.
std::optional<std::int64_t> leading_digits(std::string_view& text) {
    std::size_t length = 0;
    while (length < text.size() && text[length] >= '0' && text[length] <= '9')
        ++length;
    const auto number = parse_integer<std::int64_t>(text.substr(0, length));
    text.remove_prefix(length);
    return number;
}

// Empty text passes too; the caller checks the length first.
bool is_hex(std::string_view text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// A missing member and one that is no string both give empty text.
std::string text_of(const Json& json, const char* key) {
    const auto member = json.find(key);
    return member != json.end() && member->is_string() ? member->get<std::string>() : "";
}

// Every object in the document that names a download, in the document's order.
void collect_assets(const Json& json, std::vector<const Json*>& assets) {
    // The list points into `json`, which must outlive it.
    if (json.is_object() && json.contains("browser_download_url"))
        assets.push_back(&json);
    if (json.is_structured()) {
        for (const Json& inner : json)
            collect_assets(inner, assets);
    }
}

bool is_loopback_http(std::string_view address) {
    for (const std::string_view host : {"http://127.0.0.1", "http://[::1]", "http://localhost"}) {
        if (address.starts_with(host)) {
            const std::string_view rest = address.substr(host.size());
            return rest.empty() || rest.starts_with(':') || rest.starts_with('/');
        }
    }
    return false;
}

}  // namespace

std::int64_t version_number(std::string_view text) {
    if (!text.starts_with('v'))
        return -1;
    text.remove_prefix(1);
    std::int64_t parts[3];
    for (int index = 0; index < 3; ++index) {
        const auto number = leading_digits(text);
        // The first two numbers must each be followed by a dot, so "v1.2" is refused.
        if (!number || (index < 2 && !text.starts_with('.')))
            return -1;
        parts[index] = *number;
        if (index < 2)
            text.remove_prefix(1);
    }
    // Text left over, such as "-rc1", is refused. The last two parts must stay below 100,000, or
    // they would spill into the part before: "v1.100000.0" would equal "v2.0.0".
    if (!text.empty() || parts[1] >= major_step / minor_step || parts[2] >= minor_step)
        return -1;
    return parts[0] * major_step + parts[1] * minor_step + parts[2];
}

std::optional<Release> offered_release(std::string_view document, std::string_view suffix) {
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and is
    // refused by the next test.
    const Json json = Json::parse(document, nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    Release release{.tag = text_of(json, "tag_name")};
    std::vector<const Json*> assets;
    collect_assets(json, assets);
    for (auto asset = assets.rbegin(); asset != assets.rend(); ++asset) {
        const std::string address = text_of(**asset, "browser_download_url");
        if (address.size() > suffix.size() && address.ends_with(suffix)) {
            const std::string digest = text_of(**asset, "digest");
            // The search ends at the last asset with the right suffix. When its digest is missing
            // or malformed there is no offer, and earlier assets are not tried.
            if (digest.size() != digest_prefix.size() + digest_length ||
                !digest.starts_with(digest_prefix) || !is_hex(digest.substr(digest_prefix.size())))
                return std::nullopt;
            release.address = address;
            release.digest = digest.substr(digest_prefix.size());
            return release;
        }
    }
    return std::nullopt;
}

Result<std::vector<std::string>> curl_address_options(std::string_view address) {
    if (address.find_first_of(" \t\r\n") != std::string_view::npos ||
        std::ranges::any_of(address, [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return fail("{} is no address", address);
    const std::string lower = to_lower(address.substr(0, 8));
    if (lower.starts_with("https://") && address.size() > 8)
        return std::vector<std::string>{"--proto", "=https", "--proto-redir",
                                        "=https",  "--url",  std::string(address)};
    if (is_loopback_http(address))
        return std::vector<std::string>{"--proto", "=http", "--proto-redir",
                                        "=http",   "--url", std::string(address)};
    return fail("{} is no https address", address);
}

Result<std::string> download_name(std::string_view address, std::string_view suffix) {
    std::string_view path = address.substr(0, address.find_first_of("?#"));
    const std::string_view name = path.substr(path.rfind('/') + 1);
    constexpr std::string_view allowed =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-";
    // The allowed characters include no separator, so the name stays a single path part when it is
    // joined to a folder.
    if (name.size() <= suffix.size() || !name.ends_with(suffix) || name.starts_with('.') ||
        name.find_first_not_of(allowed) != std::string_view::npos)
        return fail("{} names no release archive", address);
    return std::string(name);
}

}  // namespace ks::launcher
