/*
 * Holds the Linux names, archive arguments and user-facing texts as constants for the launcher's
 * other code.
 */
#include "launcher/jobs/system_words.h"

namespace ks::launcher {
namespace {

// The option with "f" stands last because tar takes the argument after it as the archive's name.
constexpr std::string_view gnu_listing[] = {"--list", "--absolute-names", "-zf"};
constexpr std::string_view gnu_unpacking[] = {"--no-same-owner", "-xzf"};

}  // namespace

constexpr ProgramNames programs = {"ksbuild", "kestrel-game", "game.so", "kestrel-launcher"};

constexpr ArchiveFormat platform_archive = {"-linux-x86_64.tar.gz", gnu_listing, gnu_unpacking};

constexpr VendorWording vendor_wording = {
    "DLSS and FSR 4 need their own libraries beside the launcher.",
    "A generated picture between frames; needs Upscaling on and your own libraries.",
    "FSR (AMD's libraries) or DLSS (NVIDIA's, RTX 40 or newer).",
};

constexpr const char* dump_hint = "/path/to/your/dump";

// `build_tool_error_text` fills in `{repo}` at run time; a placeholder it does not pass would make
// the formatting throw.
constexpr const char* build_tool_missing =
    "The build tool is not built yet. Build it in {repo} with: make programs";

}  // namespace ks::launcher
