/*
 * Works out whose buttons a mod's pictures show, and swaps face buttons for pads that follow their
 * printed letters. The style comes from the settings when they name a mod, and otherwise from the
 * words of the mod's name. For an archive, the header leads to parallel tables of offsets, sizes
 * and extensions, and each picture table found there adds ReadPatch pairs that exchange
 * coordinates; the archive file itself is only read. The table of button places is different: it
 * is overwritten directly in guest memory.
 */
#include "services/fs/button_prompts.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "core/trace.h"
#include "games/orrin/runtime/file_facts.h"
#include "platform/virtual_memory.h"

namespace ks::fs {
namespace {

using orrin::Picture;

constexpr std::size_t most_patches = 8;

constexpr std::pair<const char*, PromptStyle> setting_keys[] = {
    {"playstation", PromptStyle::playstation},
    {"xbox", PromptStyle::xbox},
};

// Matched against the start of a word, so "ps5buttons" counts. A bare "ps" is compared as a whole
// word in guess_style, since as a prefix it would also take words such as "psychic".
constexpr std::string_view playstation_prefixes[] = {
    "ds4", "ds5", "dualshock", "dualsense", "playstation", "ps4", "ps5",
};

std::optional<PromptStyle> guess_style(std::string_view name) {
    std::string words = to_lower(name);
    // Punctuation must go before the split: "PS5_Buttons-v2" becomes "ps5 buttons v2". The
    // unsigned char parameter keeps isalnum defined for bytes above 127.
    std::ranges::replace_if(words, [](unsigned char c) { return !std::isalnum(c); }, ' ');
    std::optional<PromptStyle> style;
    for (const std::string_view word : split_words(words)) {
        const auto begins_word = [word](std::string_view text) { return word.starts_with(text); };
        // There is no early exit, so the last matching word decides: "xbox to ps5" gives
        // playstation.
        if (word == "ps" || std::ranges::any_of(playstation_prefixes, begins_word))
            style = PromptStyle::playstation;
        else if (begins_word("xbox"))
            style = PromptStyle::xbox;
    }
    return style;
}

template <Record T>
Result<std::vector<T>> read_records(const File& file, std::uint64_t offset, std::size_t count) {
    // The whole buffer is allocated up front, so callers bound `count` before they call. The
    // resize then cuts it to what was really read, and read_array sees no bytes that the file did
    // not supply.
    Bytes bytes(count * sizeof(T));
    bytes.resize(KS_TRY(file.read_at(offset, bytes)));
    return ByteView(bytes).read_array<T>(0, count);
}

Result<> add_table_patches(const File& archive, std::uint64_t table, std::uint64_t table_size,
                           std::vector<ReadPatch>& patches) {
    const auto header = KS_TRY(read_records<orrin::PictureTableHeader>(archive, table, 1)).front();
    // The count is bounded before it is multiplied, and the records must end within the size that
    // the archive gives for this table.
    if (header.entry_count == 0 || header.entry_count > orrin::most_pictures ||
        header.entry_offset + header.entry_count * sizeof(Picture) > table_size)
        return fail("a damaged picture table");
    const std::uint64_t first = table + header.entry_offset;
    const auto pictures = KS_TRY(read_records<Picture>(archive, first, header.entry_count));

    // `picture` must be an element of `pictures`, because its index comes from its address: the
    // fourth record is patched at first + 3 * sizeof(Picture) plus the offset of its coordinates.
    // The new bytes come from the records as read, which no patch changes, so an exchange needs no
    // temporary copy.
    const auto replace = [&](const Picture& picture, const Picture& with) {
        const std::uint64_t place = first + (&picture - pictures.data()) * sizeof(Picture);
        patches.push_back({place + offsetof(Picture, coordinates),
                           Bytes(with.coordinates.begin(), with.coordinates.end())});
    };
    // Searches from the back, so the last of several records with one name is taken; rend() means
    // there is none.
    const auto last_named = [&](const Picture::Name& name) {
        return std::ranges::find(pictures.rbegin(), pictures.rend(), name, &Picture::name);
    };
    for (const auto& [one_name, other_name] : orrin::face_button_pairs) {
        const auto one = last_named(one_name), other = last_named(other_name);
        // `patches` is shared by all tables of the archive and grows by two at a time, so testing
        // for room once is enough: from 6 it goes to 8, and then no further pair is added.
        if (one != pictures.rend() && other != pictures.rend() && patches.size() < most_patches) {
            replace(*one, *other);
            replace(*other, *one);
        }
    }
    return {};
}

Result<std::vector<ReadPatch>> parse_archive(const File& archive) {
    const auto header = KS_TRY(read_records<orrin::ArchiveHeader>(archive, 0, 1)).front();
    const std::size_t count = header.file_count;
    if (header.magic != orrin::archive_magic || count > orrin::most_archive_files)
        return fail("not an archive");
    const auto offsets = KS_TRY(read_records<std::uint32_t>(archive, header.offset_table, count));
    const auto sizes = KS_TRY(read_records<std::uint32_t>(archive, header.size_table, count));
    const auto extensions =
        KS_TRY(read_records<orrin::ArchiveHeader::Tag>(archive, header.extension_table, count));

    std::vector<ReadPatch> patches;
    for (std::size_t i = 0; i < count; ++i) {
        // Entries too small for a header are passed over, but an error inside a table ends the
        // whole parse, and patches already gathered from earlier tables are dropped with it.
        if (extensions[i] == orrin::picture_table_extension &&
            sizes[i] >= sizeof(orrin::PictureTableHeader))
            KS_TRY(add_table_patches(archive, offsets[i], sizes[i], patches));
    }
    return patches;
}

}  // namespace

std::optional<PromptStyle> prompt_style_of_mod(std::string_view name, const ModSettings& settings) {
    bool any_is_named = false;
    for (const auto& [key, style] : setting_keys) {
        const auto named = settings.prompts.find(key);
        if (named == settings.prompts.end() || named->second.empty())
            continue;
        if (equal_ignoring_case(named->second, name))
            return style;
        // Once the settings name a mod under either key, guessing is off for all others. With only
        // "playstation" set to "Foo", a mod called "Xbox Buttons" gets no style.
        any_is_named = true;
    }
    return any_is_named ? std::nullopt : guess_style(name);
}

void place_action_prompt_by_letter(core::GuestAddress table) {
    constexpr std::size_t size = sizeof(orrin::ButtonPlaces);
    auto* const places = core::guest_pointer<orrin::ButtonPlaces>(table);
    // Readability is tested before the comparison touches the memory. A table with other contents,
    // including one already changed, is left alone, so a second call does nothing.
    if (!platform::is_readable(table, size) || *places != orrin::places_by_position)
        return;
    // The region's access is noted before it is changed, so that it can be put back after the
    // write.
    const auto region = platform::region_of(table);
    if (!region || !platform::protect(table, size, platform::Access::read_write))
        return;
    *places = orrin::places_by_letter;
    std::ignore = platform::protect(table, size, region->access);
    core::buffered_printf(
        "romfs mods: the action prompt's button places follow the printed-letter layout (top Y, "
        "left X, right B, bottom A)\n");
}

std::vector<ReadPatch> face_button_patches(const File& archive) {
    return parse_archive(archive).value_or(std::vector<ReadPatch>());
}

}  // namespace ks::fs
