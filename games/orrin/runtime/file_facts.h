// What the host knows about the game's saves and about the pictures of its button prompts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace ks::orrin {

// A file of the save data whose name begins so is a saved game, except for that of the options.
constexpr std::string_view saved_game_prefix = "save";
constexpr std::string_view options_save_file = "savesystem.sav";

// The image's table of the places at which the action prompt draws the four face buttons.
using ButtonPlaces = std::array<std::uint32_t, 4>;
constexpr std::uint64_t action_prompt_places = 0x1464340;
constexpr ButtonPlaces places_by_position = {0x40, 0x80, 0x10, 0x20};
constexpr ButtonPlaces places_by_letter = {0x80, 0x40, 0x20, 0x10};

// An archive of files. Each of its tables has four bytes for every file.
struct ArchiveHeader {
    using Tag = std::array<char, 4>;

    Tag magic;
    std::uint32_t file_count;
    std::uint32_t offset_table;
    std::uint32_t extension_table;
    std::uint32_t name_table;
    std::uint32_t size_table;
    std::uint32_t unused;
};
constexpr std::string_view archive_suffix = ".dat";
constexpr ArchiveHeader::Tag archive_magic = {"DAT"};
constexpr std::uint32_t most_archive_files = 4096;

// A file of an archive that says where each picture lies in its texture.
struct PictureTableHeader {
    std::uint32_t unused;
    std::uint32_t entry_count;
    std::uint32_t entry_offset;
    std::uint32_t unused_too;
};
constexpr ArchiveHeader::Tag picture_table_extension = {"uvd"};
constexpr std::uint32_t most_pictures = 65536;

struct Picture {
    using Name = std::array<char, 8>;
    using Coordinates = std::array<std::uint8_t, 20>;

    Name name;
    std::uint8_t before[60];
    Coordinates coordinates;
    std::uint8_t after[8];
};
static_assert(sizeof(Picture) == 96 && offsetof(Picture, coordinates) == 68);

// The pictures that change places when the face buttons follow their printed letters.
constexpr std::pair<Picture::Name, Picture::Name> face_button_pairs[] = {
    {{"btn_001"}, {"btn_002"}},
    {{"btn_003"}, {"btn_004"}},
};

}  // namespace ks::orrin
