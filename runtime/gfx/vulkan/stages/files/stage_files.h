// The shader cache's files of one stage, so that a later run neither translates nor compiles it:
// the variant list (".var": every variant made of a stage key), the stage record (".st": what the
// translation found out about one variant) and the SPIR-V file (".spv"). A file that is short, torn
// or of another kind reads as absent, and the stage is made again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t stage_file_magic = 0x5254536E;  // "nSTR"
inline constexpr std::uint32_t spirv_magic = 0x07230203;

// The draw key's four words, reduced to the bits the stage's masks keep, and the key word.
struct VariantKey {
    std::array<std::uint32_t, 4> words{};
    std::uint32_t key_word = 0;

    bool operator==(const VariantKey&) const = default;
};

struct VariantRecord {
    std::uint32_t magic = stage_file_magic;
    std::array<std::uint32_t, 4> words{};
    std::uint32_t key_word = 0;
    std::uint32_t mask_a = 0;  // 0 for stages other than vertex
    std::uint32_t mask_b = 0;
    std::uint64_t variant_hash = 0;
};
static_assert(sizeof(VariantRecord) == 40 && offsetof(VariantRecord, variant_hash) == 32);

// Whether a variant serves a request for stage `stage` (mask A counts for vertex stages only).
bool variant_matches(const VariantRecord& record, std::uint32_t stage, const VariantKey& wanted);

// The records of a variant list in file order, torn tail and foreign records left out.
std::vector<VariantRecord> parse_variant_list(ByteView file);

struct StageRecord {
    static constexpr std::size_t most_textures = 64;

    std::uint32_t magic = stage_file_magic;
    std::uint32_t stage = 0;
    std::uint32_t code_size = 0;
    std::array<std::uint32_t, 4> words{};
    std::uint32_t key_word = 0;
    std::uint64_t spirv_hash = 0;
    std::uint64_t stage_key = 0;
    std::uint32_t constant_buffers = 0;
    std::uint32_t storage_buffers = 0;
    std::uint32_t written_storage = 0;
    std::uint32_t storage_images = 0;
    std::uint32_t mask_a = 0;
    std::uint32_t mask_b = 0;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    std::uint32_t alpha_test = 0;
    std::uint32_t texture_count = 0;
    // Unit, view kind, the translation's second byte, 0, then the binding as u16.
    std::array<std::array<std::uint8_t, 6>, most_textures> textures{};
    std::array<std::uint16_t, 8> storage_image_formats{};
    std::array<std::uint8_t, 8> storage_image_types{};
    std::uint32_t early_fragment_tests = 0;
    std::uint32_t zero = 0;
};
static_assert(sizeof(StageRecord) == 504 && offsetof(StageRecord, spirv_hash) == 32 &&
              offsetof(StageRecord, textures) == 88 &&
              offsetof(StageRecord, storage_image_formats) == 472 &&
              offsetof(StageRecord, early_fragment_tests) == 496);

// The record when the file holds one for `stage`: of its size at least, with its magic, at most 64
// bindings, and (graphics stages) without constant buffer 0, which is always translated again.
std::optional<StageRecord> parse_stage_record(ByteView file, std::uint32_t stage);

// Whether the words could be a SPIR-V module: whole words, more than the header, the magic.
bool spirv_usable(ByteView file);

// Where each file lies in the cache folder.
Path variant_list_path(const Path& cache, std::uint32_t stage, std::uint64_t stage_key);
Path stage_record_path(const Path& cache, std::uint32_t stage, std::uint64_t variant_hash);
Path spirv_path(const Path& cache, std::uint64_t spirv_hash);

// The hash that names a variant: the stage key continued over the masked key and the key word.
std::uint64_t variant_hash(std::uint64_t stage_key, const VariantKey& key);
// The hash that names a SPIR-V file: the GLSL text's bytes.
std::uint64_t spirv_hash(std::string_view glsl, std::uint32_t stage);

// Readers: nothing when the file is missing or unusable.
std::vector<VariantRecord> read_variant_list(const Path& path);
std::optional<StageRecord> read_stage_record(const Path& path, std::uint32_t stage);
std::optional<std::vector<std::uint32_t>> read_spirv(const Path& path);

// Writers. The stage record and the SPIR-V file replace any old one whole, through a temporary
// file; the variant list grows by one record.
Result<> write_stage_record(const Path& path, const StageRecord& record);
Result<> write_spirv(const Path& path, std::span<const std::uint32_t> words);
bool append_variant(const Path& path, const VariantRecord& record);

}  // namespace ks::gfx::vk
