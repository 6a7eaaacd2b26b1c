/*
 * Draws a made-up game and then one mod folder after another from a single seeded generator. The
 * constructor fixes the build ID and the image, write_game only writes them out, and write_case
 * goes on drawing, so a case depends on all the draws before it. Adding, removing or reordering a
 * draw, or an entry in the tables, changes the cases that follow and any results recorded for
 * them. Most of what is drawn is sound; small chances mix in damaged files, foreign build IDs and
 * odd settings.
 */
#include "random_mods.h"

#include "base/elf_records.h"
#include "base/text.h"
#include "mods/patch.h"
#include "tests/support/support.h"

namespace ks::test {
namespace {

constexpr std::size_t build_id_offset = 0x40, build_id_size = 20, build_id_field_size = 32;
// The three segments follow one another without gaps: 0x3000 + 0x800 + 0x400 = 0x3C00.
constexpr std::uint64_t segment_sizes[] = {0x3000, 0x800, 0x400}, image_size = 0x3C00;
// The text has 12288 bytes, 64 more than this; the longest record is a run of 39.
constexpr std::uint64_t patched_span = 12224;  // leaves room in the text for the longest record
constexpr std::uint64_t header_size = pchtxt::nso_header_size;

constexpr std::array mod_names = {"Speed Mod", "cam", "Zeta", "alpha", "Ünicode mod", "x"};
// An entry listed twice, here and in the tables below, has two chances of being picked.
constexpr std::array folder_prefixes = {"", "exefs/", "exefs/", "Extra/"};
constexpr std::array base_names = {"main", "patch", "Patch2", "readme"};
constexpr std::array titles = {"Speed", "Infinite magic", "No HUD", "Camera", "FPS", "", "", "Fix",
                               "Fix",   "Unlock = all",   "Größe",  "視点"};
constexpr std::array extra_lines = {"@little-endian", "@big-endian", "@flag little-endian",
                                    "# a comment", ""};
constexpr std::array switch_lines = {"@enabled", "@enabled", "@disabled"};
constexpr std::array good_literals = {"abc",       R"(a\nb)",   R"(\x41\x42)",  R"(q\"x)",
                                      R"(\101\7)", R"(\u00e9)", R"(tab\there)", "é"};
// Two of these hold characters outside Latin-1, one is an escape cut short and one an escape that
// does not exist.
constexpr std::array odd_literals = {R"(\u4e2d)", R"(\x4)", R"(\q)", "漢"};
constexpr std::array comments = {"", "", " // note", "\t"};
constexpr std::array file_endings = {"\n", "", "\r\n"};
// 40 digits are the 20 drawn bytes, 64 the whole field with its zeros, and 32 cut into the drawn
// part.
constexpr std::array ips_name_widths = {40, 64, 32};
constexpr std::array romfs_folders = {"romfs", "inner/romfs"};
constexpr std::array setting_values = {"off", "on", "OFF ; why", "0", "yes", "maybe"};
constexpr std::array settings_tails = {"", "[other]\nx = off\n", "; comment\n"};

void put(const Path& file, std::string_view contents) {
    must(make_folders(file.parent_path()));
    must(write_text(file, contents));
}

std::string big_endian(std::uint64_t value, unsigned size) {
    std::string bytes;
    // The size drops before the shift, so the highest byte comes first: 0x1234 in two bytes shifts
    // by 8 for 0x12, then by 0 for 0x34.
    while (size-- > 0)
        bytes += static_cast<char>(value >> 8 * size);
    return bytes;
}

Bytes elf_headers() {
    Bytes file;
    append_record(file, elf::FileHeader{.magic = elf::magic,
                                        .word_class = 2,
                                        .byte_order = 1,
                                        .ident_version = 1,
                                        .program_header_offset = sizeof(elf::FileHeader),
                                        .program_header_size = sizeof(elf::ProgramHeader),
                                        .program_header_count = std::size(segment_sizes)});
    // The addresses come out as 0, 0x3000 and 0x3800, and each file offset is image_file_offset
    // more.
    for (std::uint64_t address = 0; const std::uint64_t size : segment_sizes) {
        append_record(file, elf::ProgramHeader{.type = elf::SegmentType::load,
                                               .offset = elf::image_file_offset + address,
                                               .address = address,
                                               .file_size = size,
                                               .memory_size = size});
        address += size;
    }
    // Zeros fill the gap after the headers, so the image appended in write_game starts where the
    // segments say.
    file.resize(elf::image_file_offset);
    return file;
}

}  // namespace

RandomMods::RandomMods() {
    build_id_ = bytes(build_id_size);
    // The rest of the field becomes zeros, which hex() later shows as trailing zeros in the build
    // ID.
    build_id_.resize(build_id_field_size);
    image_ = bytes(image_size);
}

void RandomMods::write_game(const Path& folder) const {
    std::string header = "NSO0";
    header.resize(header_size);
    // The field is replaced by a string of its own length, so the header keeps its size.
    put(folder / "main.nso", header.replace(build_id_offset, build_id_.size(), build_id_));
    put(folder / "main.elf", std::string(ByteView(elf_headers()).text()) + image_);
}

// Nothing is cleared first: files left in the folder would join the case. A mod or file name may
// be drawn twice, and then the later file replaces the earlier one.
void RandomMods::write_case(const Path& folder) {
    const Path mods = folder / "mods";
    std::vector<std::string> files;
    for (auto mods_left = random_.below(4) + 1; mods_left > 0; --mods_left) {
        const std::string mod = random_.pick(mod_names);
        for (auto files_left = random_.below(3) + 1; files_left > 0; --files_left) {
            std::string name = mod + "/" + random_.pick(folder_prefixes);
            const bool is_ips = chance(0.3);
            name += is_ips ? ips_name() : fmt::format("{}.pchtxt", random_.pick(base_names));
            put(mods / path_of(name), is_ips ? ips_patch() : text_patch());
            files.push_back(name);
        }
        if (chance(0.2))
            must(make_folders(mods / path_of(mod) / "romfs"));
    }
    // This mod has a romfs folder and no patch at all.
    if (chance(0.3))
        must(make_folders(mods / "Texture pack" / random_.pick(romfs_folders)));
    put(folder / "mods.ini", settings(files));
}

std::string RandomMods::bytes(std::size_t count) {
    std::string drawn;
    // Each byte costs one draw, of which the low eight bits are kept.
    while (drawn.size() < count)
        drawn += static_cast<char>(random_.draw());
    return drawn;
}

std::string RandomMods::title() { return random_.pick(titles); }

// The base makes up for the header that written offsets include; it is 0 when the file's own
// offset_shift does that.
std::string RandomMods::record_line(std::uint64_t offset_base) {
    std::uint64_t offset = random_.below(patched_span) + offset_base;
    const double kind = random_.fraction();
    std::string value;
    if (kind < 0.5) {
        // Drawn ahead of the call, since C++ leaves the order of arguments open and two draws
        // there could swap. The width is an even minimum from 2 to 16; longer numbers keep their
        // digits.
        const auto least_digits = 2 * random_.below(8) + 2;
        value = fmt::format("{:0{}x}", random_.draw(), least_digits);
    } else if (kind < 0.77) {
        value = fmt::format("\"{}\"",
                            kind < 0.75 ? random_.pick(good_literals) : random_.pick(odd_literals));
    } else if (kind < 0.78) {
        // Three digits do not make whole bytes, so this line is refused.
        value = "abc";
    } else if (kind < 0.79) {
        value = "aabb";
        // 0xC0000 is far past the image, and 0 lies before it unless the file shifts its offsets.
        offset = random_.pick(std::array{0xC0000, 0});
    } else {
        value = hex(bytes_of(bytes(4)));
    }
    // In one line of fifty "zz" touches the value and spoils it, whether hex or string.
    return fmt::format("{:x} {}{}", offset, value, chance(0.98) ? random_.pick(comments) : "zz");
}

std::string RandomMods::text_patch() {
    std::vector<std::string> lines;
    if (chance(0.9))
        lines.push_back("@nsobid-" +
                        hex(bytes_of(chance(0.95) ? build_id_ : bytes(build_id_size))));
    const bool shifted = chance(0.3);
    if (shifted)
        lines.emplace_back("@flag offset_shift 0x100");
    for (auto patches_left = random_.below(4) + 1; patches_left > 0; --patches_left) {
        // Without this line the patch has no title and can be named only by its number.
        if (chance(0.8))
            lines.push_back("// " + title());
        if (chance(0.2))
            lines.emplace_back(random_.pick(extra_lines));
        lines.emplace_back(random_.pick(switch_lines));
        for (auto records_left = random_.below(5); records_left > 0; --records_left)
            lines.push_back(record_line(shifted ? 0 : header_size));
    }
    if (chance(0.1))
        lines.emplace_back("@stop\ngarbage after stop");
    const char* byte_order_mark = chance(0.1) ? "\xEF\xBB\xBF" : "";
    return fmt::format("{}{}{}", byte_order_mark, fmt::join(lines, "\n"),
                       random_.pick(file_endings));
}

std::string RandomMods::ips_name() {
    const std::string digits = hex(bytes_of(build_id_));
    return random_.pick(
        std::array<std::string, 3>{digits.substr(0, random_.pick(ips_name_widths)) + ".ips",
                                   "notabuildid.ips", to_upper(digits.substr(0, 48)) + ".IPS"});
}

std::string RandomMods::ips_patch() {
    const bool wide = chance(0.5);
    std::string file = wide ? "IPS32" : "PATCH";
    for (auto records_left = random_.below(6); records_left > 0; --records_left) {
        file += big_endian(random_.below(patched_span) + header_size, wide ? 4 : 3);
        const bool is_run = chance(0.3);
        // The length is at least 1, because a plain record of length 0 would read as a run.
        const std::uint64_t length = random_.below(is_run ? 39 : 11) + 1;
        file += big_endian(length, is_run ? 4 : 2);  // a run's length follows a length of zero
        file += bytes(is_run ? 1 : length);
    }
    file += wide ? "EEOF" : "EOF";
    // This cuts into the end marker: EOF becomes E, and EEOF becomes EE.
    if (chance(0.2))
        file.resize(file.size() - 2);
    return file;
}

std::string RandomMods::settings(const std::vector<std::string>& files) {
    std::string text = "[mods]\n";
    for (const std::string& file : files) {
        if (!chance(0.3))
            continue;
        // The keys name a file, its whole mod, the file in capitals, or one patch by number or
        // title. The title is drawn even if another key is picked, and it may match no patch in
        // the file.
        const std::string keys[] = {file,
                                    file.substr(0, file.find('/')),
                                    to_upper(file),
                                    file + " :: #1",
                                    file + "::" + title(),
                                    file + "  ::  #2"};
        text += random_.pick(keys);
        text += fmt::format(" = {}\n", random_.pick(setting_values));
    }
    return text + random_.pick(settings_tails);
}

}  // namespace ks::test
