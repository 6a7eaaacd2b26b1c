// The names and words in which the launcher differs between the systems it runs on: the programs
// it starts and finds, how a release is packed, and what it tells the player. Each system's folder
// defines them for that system.
#pragma once

#include <span>
#include <string_view>

namespace ks::launcher {

struct ProgramNames {
    std::string_view build_tool;    // in the build folder, or beside the launcher
    std::string_view host;          // in the build folder of each program of the game
    std::string_view game_library;  // beside the host
    std::string_view launcher;      // in the repository, where the desktop shortcut points
};

// How the release of one system is packed, and how tar reads it. Linux's tar is GNU tar; the tar
// that Windows ships reads zip archives, and unpacks nothing outside the folder it is given.
struct ArchiveFormat {
    std::string_view suffix;                      // of the archive's file name
    std::span<const std::string_view> listing;    // tar's options, then the archive
    std::span<const std::string_view> unpacking;  // tar's options, then the archive, -C, a folder
};

// Where the player puts the vendors' upscalers: Windows players know them as DLLs, which go beside
// kestrel-launcher.exe.
struct VendorWording {
    std::string_view upscaler, frame_generation, frame_generator;
};

extern const ProgramNames programs;
extern const ArchiveFormat platform_archive;
extern const VendorWording vendor_wording;
extern const char* const dump_hint;  // a folder as the player's system writes one

// What the player is told to do when no build tool is found, with {repo} the repository folder,
// {build} its build folder and {archive} the file name of this system's release archive.
extern const char* const build_tool_missing;

}  // namespace ks::launcher
