#include "launcher/jobs/system_words.h"

namespace ks::launcher {
namespace {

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

}  // namespace ks::launcher
