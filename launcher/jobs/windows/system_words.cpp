/*
 * Gives the Windows values of the words that depend on the system: program file names, the archive
 * suffix with its listing and unpacking arguments, and texts shown to the player.
 */
#include "launcher/jobs/system_words.h"

namespace ks::launcher {
namespace {

// In tar's syntax f takes the next word as the archive, so the path must follow directly.
constexpr std::string_view zip_listing[] = {"-tf"};
constexpr std::string_view zip_unpacking[] = {"-xf"};

}  // namespace

constexpr ProgramNames programs = {"ksbuild.exe", "kestrel-game.exe", "game.dll",
                                   "kestrel-launcher.exe"};

constexpr ArchiveFormat platform_archive = {"-windows-x86_64.zip", zip_listing, zip_unpacking};

constexpr VendorWording vendor_wording = {
    "DLSS and FSR 4 need your own DLLs beside kestrel-launcher.exe.",
    "A generated picture between frames; needs Upscaling on and your own DLLs.",
    "FSR (AMD's DLLs) or DLSS (NVIDIA's, RTX 40 or newer).",
};

constexpr const char* dump_hint = "C:\\path\\to\\your\\dump";

// A Windows player has no compiler to build it with: it comes built, in the release.
constexpr const char* build_tool_missing =
    "The build tool is not built yet: ksbuild.exe is missing from {build}. It comes with the "
    "Windows release: unpack {archive} again and keep its build folder whole.";

}  // namespace ks::launcher
