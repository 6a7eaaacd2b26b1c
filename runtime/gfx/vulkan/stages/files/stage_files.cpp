/*
 * Names, checks, reads and writes the shader cache's files. The path functions turn hashes into
 * file names, the parse functions judge bytes already in memory, and the readers join the two by
 * loading a file and passing it on. A lookup goes from the stage key to its variant list, from a
 * matching variant's hash to its stage record, and from the hash in that record to the SPIR-V
 * file.
 */
#include "gfx/vulkan/stages/files/stage_files.h"

#include <fmt/format.h>

#include <cstring>

#include "base/fnv.h"
#include "gfx/vulkan/stages/files/record_file.h"

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t vertex_stage = 0;
constexpr std::uint32_t compute_stage = 5;
constexpr std::uint64_t spirv_hash_basis = 0xCBF29CE484227524;
constexpr std::size_t spirv_header_bytes = 20;

}  // namespace

// XOR leaves the bits that differ and the mask drops those the variant does not depend on. With
// mask B 0xF0, words 0x12 and 0x15 match, while 0x12 and 0x25 differ in 0x30 and do not. The key
// word is compared whole.
bool variant_matches(const VariantRecord& record, std::uint32_t stage, const VariantKey& wanted) {
    if (record.magic != stage_file_magic || record.key_word != wanted.key_word)
        return false;
    // A zero mask makes words 0 and 1 match whatever they hold.
    const std::uint32_t a = stage == vertex_stage ? record.mask_a : 0;
    return ((record.words[0] ^ wanted.words[0]) & a) == 0 &&
           ((record.words[1] ^ wanted.words[1]) & a) == 0 &&
           ((record.words[2] ^ wanted.words[2]) & record.mask_b) == 0 &&
           ((record.words[3] ^ wanted.words[3]) & record.mask_b) == 0;
}

std::vector<VariantRecord> parse_variant_list(ByteView file) {
    std::vector<VariantRecord> records;
    const ByteView whole = whole_records(file, sizeof(VariantRecord));
    for (std::size_t at = 0; at < whole.size(); at += sizeof(VariantRecord)) {
        const auto record = load<VariantRecord>(whole.data() + at);
        // A foreign record is skipped by its full size, so those after it are still read at the
        // right offsets.
        if (record.magic == stage_file_magic)
            records.push_back(record);
    }
    return records;
}

std::optional<StageRecord> parse_stage_record(ByteView file, std::uint32_t stage) {
    const Result<StageRecord> record = file.read<StageRecord>(0);
    // The count is bounded here because `textures` has room for only 64 entries, and a larger
    // count from disk would lead a loop past its end.
    if (!record || record->magic != stage_file_magic || record->stage != stage ||
        record->texture_count > StageRecord::most_textures)
        return std::nullopt;
    if (stage != compute_stage && (record->constant_buffers & 1) != 0)
        return std::nullopt;
    return *record;
}

// The smallest size accepted is 24 bytes: the five-word header and one more word.
bool spirv_usable(ByteView file) {
    return file.size() % 4 == 0 && file.size() > spirv_header_bytes &&
           file.read<std::uint32_t>(0) == spirv_magic;
}

Path variant_list_path(const Path& cache, std::uint32_t stage, std::uint64_t stage_key) {
    // Stage 5 with key 0xAB gives "5_00000000000000ab.var"; the padding keeps every key at 16
    // digits.
    return cache / "stage" / fmt::format("{}_{:016x}.var", stage, stage_key);
}

Path stage_record_path(const Path& cache, std::uint32_t stage, std::uint64_t variant_hash) {
    return cache / "stage" / fmt::format("{}_{:016x}.st", stage, variant_hash);
}

Path spirv_path(const Path& cache, std::uint64_t spirv_hash) {
    return cache / "spv" / fmt::format("{:016x}.spv", spirv_hash);
}

std::uint64_t variant_hash(std::uint64_t stage_key, const VariantKey& key) {
    // The inner call runs first, so the four words are hashed before the key word. Swapping them
    // would rename every variant.
    return fnv1a(record_bytes(key.key_word), fnv1a(record_bytes(key.words), stage_key));
}

std::uint64_t spirv_hash(std::string_view glsl, std::uint32_t stage) {
    // Widened with its sign: stages below 0x80000000 are unchanged, and larger values fill the
    // upper half with ones.
    const auto signed_stage = static_cast<std::int64_t>(static_cast<std::int32_t>(stage));
    return fnv1a(bytes_of(glsl), spirv_hash_basis ^ static_cast<std::uint64_t>(signed_stage));
}

std::vector<VariantRecord> read_variant_list(const Path& path) {
    const Result<Bytes> file = read_file(path);
    // A missing file and one without valid records both give an empty list, so callers cannot tell
    // them apart.
    return file ? parse_variant_list(*file) : std::vector<VariantRecord>{};
}

std::optional<StageRecord> read_stage_record(const Path& path, std::uint32_t stage) {
    const Result<Bytes> file = read_file(path);
    return file ? parse_stage_record(*file, stage) : std::nullopt;
}

std::optional<std::vector<std::uint32_t>> read_spirv(const Path& path) {
    const Result<Bytes> file = read_file(path);
    if (!file || !spirv_usable(*file))
        return std::nullopt;
    std::vector<std::uint32_t> words(file->size() / 4);
    // spirv_usable has ensured a multiple of four, so the words take the file exactly. Copying
    // avoids reading a byte buffer through a pointer to 32-bit words.
    std::memcpy(words.data(), file->data(), file->size());
    return words;
}

Result<> write_stage_record(const Path& path, const StageRecord& record) {
    return replace_file(path, record_bytes(record));
}

Result<> write_spirv(const Path& path, std::span<const std::uint32_t> words) {
    return replace_file(
        path, ByteView(reinterpret_cast<const std::uint8_t*>(words.data()), words.size_bytes()));
}

bool append_variant(const Path& path, const VariantRecord& record) {
    return append_record_to(path, record_bytes(record));
}

}  // namespace ks::gfx::vk
