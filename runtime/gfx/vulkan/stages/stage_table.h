// The stage table: every stage made in this run, each made exactly once however many threads ask
// for it, from the records of an earlier run when the shader cache has them, else translated from
// the game's code and compiled. Stages are never freed while the renderer runs. The cache files
// are written as stages are made, so that a later run translates and compiles nothing.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/files.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"
#include "gfx/vulkan/stages/desc/wait_records.h"
#include "gfx/vulkan/stages/files/stage_files.h"
#include "gfx/vulkan/stages/shader_compiler.h"
#include "gfx/vulkan/stages/stage.h"
#include "gfx/vulkan/stages/work/make_once.h"
#include "platform/owned_mutex.h"

namespace ks::gfx::vk {

struct StageTableSettings {
    std::optional<Path> cache;      // the shader cache's root; none keeps no files
    std::optional<Path> glsl_dump;  // KS_VK_GLSLDUMP: a folder for the translated texts
    bool prepare_mode = false;      // --prepare-shaders: a usable SPIR-V file is enough
    // Test: the n-th module made from freshly compiled words is refused as a driver would (n > 0).
    std::int64_t refuse_module = 0;
    // Stages made for the cache only that are remembered, so that a second preparation of one
    // answers at once: a bounded number.
    std::size_t most_prepared = 131072;

    static StageTableSettings from_environment(Path cache, bool prepare_mode);
};

struct StageCounts {
    std::uint64_t made = 0;          // stages entered with a module
    std::uint64_t failed = 0;        // entered without one
    std::uint64_t from_records = 0;  // taken from the records of an earlier run
    std::uint64_t translated = 0;
    std::uint64_t compiled = 0;               // texts given to the compiler
    std::uint64_t spirv_reused = 0;           // texts whose SPIR-V file was there
    std::uint64_t waited = 0;                 // requests that waited for another thread
    std::uint64_t prepared = 0;               // stages made for the cache only
    std::uint64_t prepared_from_records = 0;  // of them, read from a record of an earlier run
    std::uint64_t prepared_met_again = 0;     // asked for again, answered from the first
    std::uint64_t prepared_left_to_game = 0;  // in the table already: made as the game makes them
    std::chrono::nanoseconds prepare_time{};  // spent making them, on all threads
    std::uint64_t prepared_libraries = 0;     // stage libraries compiled for them and released
    std::chrono::nanoseconds prepared_library_time{};
    // Fragment stages translated for the resolution scale, and of them those that read the pixel
    // position or fetch texels by integer position.
    std::uint64_t scaled_fragments = 0, scaled_reading_position = 0, scaled_fetching = 0;
};

// What a stage made for the cache only leaves behind.
struct PreparedStage {
    bool made = false;
    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    std::uint32_t mask_a = 0;
};

// How a variant made only into the cache files went.
enum class CacheOutcome : std::uint8_t { made, in_cache, failed };

// The kind of a stage number, in the fixed order of a program's slots.
constexpr StageKind stage_kind(nvn_shader_stage stage) {
    return static_cast<StageKind>(std::to_underlying(stage));
}

// What a stage record of an earlier run says of its stage; the module is the caller's.
void fill_from_record(Stage& stage, const StageRecord& record);

class StageTable {
public:
    static constexpr std::size_t bucket_count = 4096;

    StageTable(const Device& device, const ShaderCompiler& compiler, StageKeySettings keys,
               StageTableSettings settings);
    // Without a device, for --prepare-shaders: stages are only made into the cache files (with
    // `prepare`), and a usable SPIR-V file or compiled text counts as made.
    StageTable(const ShaderCompiler& compiler, StageKeySettings keys, StageTableSettings settings);
    ~StageTable();
    StageTable(const StageTable&) = delete;
    StageTable& operator=(const StageTable&) = delete;

    std::uint64_t stage_key(const StageDesc& desc) const { return stage_key_hash(desc, keys_); }

    // The done stage for the key: found, made here, or waited for. Its module is null when it
    // could not be made; every later request gets the same answer at once.
    Stage& ensure(const StageDesc& desc, std::uint64_t stage_key, const DrawKey& key,
                  MadeHow* how = nullptr);

    // The done stage for the key when the table has it; nothing is made. `being_made` tells
    // whether another thread is making it.
    const Stage* find_done(const StageDesc& desc, std::uint64_t stage_key, const DrawKey& key,
                           bool& being_made) const;

    // Makes the stage into the cache files only, unless the table has it already. A stage prepared
    // before answers as it did then, and one that another thread is preparing is waited for, so
    // that every caller sees its inputs and outputs. Words of the compiler that the driver refuses
    // end the host, as at a draw. With `second_library` a vertex stage's library drawn without a
    // fragment stage is compiled too (see on_prepared): a stage prepared without it is prepared
    // again when it is asked for with it.
    PreparedStage prepare(const StageDesc& desc, const DrawKey& key, bool second_library = false);

    // Called with each stage made for the cache only before it goes, outside the lock: the
    // pipeline side compiles its stage libraries into the pipeline cache and answers how many.
    // Set before the first stage is prepared.
    using PreparedMade = std::function<std::uint32_t(const Stage&, bool second_library)>;
    void on_prepared(PreparedMade compile) { prepared_made_ = std::move(compile); }

    // The long waits for a stage another thread makes go into `records` for the watchdog, and
    // the first wait of each request calls `waiting` (the renderer raises its workers when the
    // render thread waits). Set before the first stage is asked for.
    void set_waits(WaitRecords* records, std::function<void()> waiting) {
        wait_records_ = records;
        waiting_ = std::move(waiting);
    }

    // The stage a record of an earlier run names (the pipelines of earlier runs name their stages
    // so): a made stage of this run with that variant, else one entered into the table from its
    // stage record and SPIR-V, whatever the stage's variant list holds. Null when neither gives
    // it: nothing is entered then, and the draws make the stage from the game's code as usual.
    const Stage* load(StageKind kind, std::uint64_t variant_hash);

    // Makes the variant into the cache files only, unless its variant list has a record of it
    // whose stage record is usable. Nothing enters the table.
    CacheOutcome make_into_cache(const StageDesc& desc, const DrawKey& key);

    // Told of every fragment stage made unscaled for the table (from its records or translated),
    // outside the lock; the description points into memory the caller keeps only for the call.
    // Set before the first stage is asked for.
    using FragmentMade = std::function<void(const StageDesc&, const DrawKey&)>;
    void on_unscaled_fragment(FragmentMade told) { fragment_made_ = std::move(told); }

    // The keys of the variants of the stage that earlier runs made, from the first 32 records of
    // its variant list, the all-zero key left out.
    std::vector<DrawKey> recorded_keys(StageKind kind, std::uint64_t stage_key) const;
    // Makes those variants into the table, so that the draws of this run find what earlier runs'
    // draws asked for.
    void make_recorded(const StageDesc& desc, std::uint64_t stage_key);

    // A stage of the renderer's own, compiled from a text of ours: made once per text, numbered
    // with the game's stages and never written to the cache files. Its module is null when the
    // compiler or the driver refused it (the compiler's messages are printed under `label`).
    const Stage& own(StageKind kind, const std::string& glsl, std::uint32_t inputs,
                     std::uint32_t outputs, const char* label);

    StageCounts counts() const;
    // The shader cache's root; none when no files are kept.
    const std::optional<Path>& cache() const { return settings_.cache; }
    // The lock of the table and its makes, for the stall report.
    const platform::OwnedMutex& lock() const { return lock_; }

private:
    struct Node;

    Node* find(std::uint64_t stage_key, StageKind kind, std::int32_t code_size, const DrawKey& key,
               Node*& being_made) const;  // with the lock held
    // The by-variant index of the made stages of the table; with the lock held.
    Node* find_variant(StageKind kind, std::uint64_t variant_hash) const;
    void enter_variant(Node& node);
    void make(Node& node, const StageDesc& desc);
    bool take_record(Node& node);  // the first usable record of its variant list
    bool take_record(Node& node, const StageRecord& record, std::uint64_t variant_hash);
    void translate(Node& node, const StageDesc& desc);
    VkShaderModule module_of(Node& node, const std::string& glsl, const char* label);
    VkShaderModule create_module(std::span<const std::uint32_t> words, bool fresh,
                                 VkResult& result);
    void write_files(Node& node);
    void destroy(Node& node);

    const Device* const device_;
    const ShaderCompiler& compiler_;
    const StageKeySettings keys_;
    const StageTableSettings settings_;

    mutable platform::OwnedMutex lock_;  // its owner is named in the stall report
    std::condition_variable_any done_;
    std::array<Node*, bucket_count> buckets_{};          // by stage key
    std::array<Node*, bucket_count> variant_buckets_{};  // made stages, by variant hash
    std::deque<std::unique_ptr<Node>> nodes_;
    std::uint32_t next_serial_ = 1;
    // Stages made for the cache only, by preparation hash: what each left behind, or nothing
    // while it is being made.
    std::unordered_map<std::uint64_t, std::optional<PreparedStage>> prepared_;
    std::size_t remembered_ = 0;  // entries of prepared_ kept once made
    std::int64_t fresh_modules_ = 0;
    // The renderer's own stages, by their text.
    std::unordered_map<std::string, std::unique_ptr<Node>> own_;
    FragmentMade fragment_made_;
    PreparedMade prepared_made_;
    WaitRecords* wait_records_ = nullptr;
    std::function<void()> waiting_;
    StageCounts counts_;
};

}  // namespace ks::gfx::vk
