/*
 * Turns a program's stage and a draw key into a shader module, and keeps the result in memory and,
 * with a cache folder, on disk. A request looks through the buckets first; a miss enters a node in
 * state 1, then tries the files of earlier runs, then translation to GLSL and compilation to
 * SPIR-V. lock_ guards the lookup structures, the preparations and the counts, while the slow work
 * runs without it and done_ wakes whoever waits for a result. Entered nodes stay until the table
 * goes, so references to their stages stay valid; preparation works on nodes of its own and leaves
 * files and a summary.
 */
#include "gfx/vulkan/stages/stage_table.h"

#include <fmt/format.h>
#include <algorithm>

#include "base/env.h"
#include "base/fnv.h"
#include "core/trace.h"
#include "gfx/shader/translator.h"
#include "gfx/vulkan/device/failures.h"
#include "gfx/vulkan/stages/files/stage_files.h"
#include "gfx/vulkan/stages/tone_map_patch.h"

namespace ks::gfx::vk {

// A stage with its bookkeeping. An entered node hangs in the bucket of its stage key from the
// start and in the by-variant index only once its module exists; nodes_ owns it. Nodes used for
// preparing or filling the cache are locals in neither chain, and the table's own shaders are
// owned by own_.
struct StageTable::Node {
    Stage stage;
    // What the stage was asked for, fixed when the node is entered: while it is being made, the
    // stage's own key and size are the maker's to change, and other threads look at these.
    DrawKey asked;
    std::int32_t asked_size = 0;
    Node* next = nullptr;
    Node* next_variant = nullptr;  // in the by-variant index, once made
    bool from_record = false;
    // Set by module_of or taken from a record. write_files stores it, which is how a later run
    // gets from the record to the SPIR-V file.
    std::uint64_t spirv_hash = 0;
    StageRecord record;  // what the files say of it, once made
};

namespace {

// What a table without a device keeps in place of a module: never handed to the driver.
const VkShaderModule words_without_device = reinterpret_cast<VkShaderModule>(std::uintptr_t{1});

// The variants of earlier runs made again when a program is handed over: the first ones.
constexpr std::size_t most_recorded_keys = 32;

// Indexed by stage_number, so the order must stay that of StageKind.
constexpr std::array<const char*, 6> stage_names = {"vertex",       "fragment",        "geometry",
                                                    "tess control", "tess evaluation", "compute"};

// The translator's Vulkan layout: stage s from s * 40; compute from 0.
struct BindingBases {
    std::uint32_t constants, storage, images, textures;
};
// A stage numbered 1 gets constants from 40, storage buffers from 60, images from 72 and textures
// from 40. Constants and textures may begin at the same number because the texture bindings are
// counted in set 1.
BindingBases binding_bases(nvn_shader_stage stage) {
    if (stage == nvn_shader_stage::compute)
        return {0, 20, 32, 0};
    const std::uint32_t base = std::to_underlying(stage) * 40;
    return {base, base + 20, base + 32, base};
}
constexpr std::uint32_t write_watch_binding = 38;

// Judges by parts of the sampler's type name. Cube is tested before the dimensions, and whatever
// names neither Cube, 3D nor 1D counts as 2D: "sampler2DArrayShadow" gives d2_array, and a
// multisampled 2D type gives plain d2, which translate reports as missing.
ViewKind view_kind(std::string_view type) {
    const bool array = type.contains("Array");
    if (type.contains("Cube"))
        return array ? ViewKind::cube_array : ViewKind::cube;
    if (type.contains("3D"))
        return ViewKind::d3;
    const bool one = type.contains("1D");
    return array ? (one ? ViewKind::d1_array : ViewKind::d2_array)
                 : (one ? ViewKind::d1 : ViewKind::d2);
}

// Asks only about the three stages named here; the others answer false whatever the mask holds.
// With a mask of 6 a vertex stage lacks subgroups and both tessellation stages have them. The
// answer becomes the translator's one_lane_warp.
bool lacks_subgroups(nvn_shader_stage stage, std::uint32_t subgroup_stages) {
    switch (stage) {
    case nvn_shader_stage::vertex: return (subgroup_stages & 1) == 0;
    case nvn_shader_stage::tess_control: return (subgroup_stages & 2) == 0;
    case nvn_shader_stage::tess_evaluation: return (subgroup_stages & 4) == 0;
    default: return false;
    }
}

CompileStage compile_stage(StageKind kind) {
    switch (kind) {
    case StageKind::fragment: return CompileStage::fragment;
    case StageKind::tess_control: return CompileStage::tess_control;
    case StageKind::tess_evaluation: return CompileStage::tess_evaluation;
    case StageKind::compute: return CompileStage::compute;
    default: return CompileStage::vertex;
    }
}

// Goes into file paths, records and the SPIR-V hash, so renumbering StageKind would make existing
// cache files name other stages.
std::uint32_t stage_number(StageKind kind) { return std::to_underlying(kind); }

// The program number of messages: a container's programs are numbered -1, -2, ... by variation.
int shown_program(const StageDesc& desc) { return static_cast<std::int32_t>(desc.program); }

VariantKey variant_key(const DrawKey& key) { return {key.words, key.key_word}; }

// The preparation's name of a stage: the stage key continued over the key word, the stage number
// and the key.
std::uint64_t preparation_hash(std::uint64_t stage_key, nvn_shader_stage stage,
                               const DrawKey& key) {
    std::uint64_t hash = fnv1a(record_bytes(key.key_word), stage_key);
    hash = fnv1a(record_bytes(static_cast<std::uint32_t>(std::to_underlying(stage))), hash);
    return fnv1a(record_bytes(key.words), hash);
}

// The first "(F(c4[13u]))" of a tone-map text, with the film grain off: the same length.
void drop_grain(std::string& glsl) {
    constexpr std::string_view grain = "(F(c4[13u]))";
    if (const std::size_t at = glsl.find(grain); at != std::string::npos)
        glsl.replace(at, grain.size(), "(0.0       )");
}

}  // namespace

namespace {

void say_loop_debug(const StageKeySettings& keys) {
    if (keys.loop_debug != 0)
        core::buffered_printf(
            "nvn_vk: KS_VK_LOOPDEBUG: graphics stages end after %d jumps back; fragment stages "
            "that do write magenta\n",
            static_cast<int>(keys.loop_debug));
}

}  // namespace

StageTableSettings StageTableSettings::from_environment(Path cache, bool prepare_mode) {
    StageTableSettings settings{.cache = std::move(cache), .prepare_mode = prepare_mode};
    settings.glsl_dump = env::path("KS_VK_GLSLDUMP");
    return settings;
}

// The device is kept by pointer and used again to destroy the modules, so it must outlive the
// table.
StageTable::StageTable(const Device& device, const ShaderCompiler& compiler, StageKeySettings keys,
                       StageTableSettings settings)
    : device_(&device), compiler_(compiler), keys_(keys), settings_(std::move(settings)) {
    say_loop_debug(keys_);
    if (settings_.cache) {
        (void)make_folders(*settings_.cache / "stage");
        (void)make_folders(*settings_.cache / "spv");
    }
}

// For filling the cache without a driver: create_module then answers with a marker value in place
// of a module, and own makes none at all.
StageTable::StageTable(const ShaderCompiler& compiler, StageKeySettings keys,
                       StageTableSettings settings)
    : device_(nullptr), compiler_(compiler), keys_(keys), settings_(std::move(settings)) {
    say_loop_debug(keys_);
    if (settings_.cache) {
        (void)make_folders(*settings_.cache / "stage");
        (void)make_folders(*settings_.cache / "spv");
    }
}

// Takes no lock: by now no other thread may use the table, nor may the device still need one of
// its modules.
StageTable::~StageTable() {
    for (const auto& node : nodes_)
        destroy(*node);
    for (const auto& [text, node] : own_)
        destroy(*node);
}

// A shader of the renderer itself, found by its whole text. The text alone is the key, so a second
// call with the same text gets the first call's stage, with that call's kind, inputs and outputs.
// These stages are in neither the buckets nor the variant index, so ensure and load do not meet
// them. A text that failed to compile is kept too, with a null module, and not tried again.
const Stage& StageTable::own(StageKind kind, const std::string& glsl, std::uint32_t inputs,
                             std::uint32_t outputs, const char* label) {
    {
        std::lock_guard hold(lock_);
        if (const auto found = own_.find(glsl); found != own_.end())
            return found->second->stage;
    }
    auto node = std::make_unique<Node>();
    node->stage.kind = kind;
    node->stage.inputs = inputs;
    node->stage.outputs = outputs;
    node->stage.variant_hash = fnv1a(bytes_of(glsl));
    // Compiled without the lock, so two threads may make the same text at once; the insertion
    // below decides which one stays.
    if (device_)
        node->stage.module = compiler_.module(*device_, compile_stage(kind), glsl, label);
    std::lock_guard hold(lock_);
    // try_emplace leaves its arguments unmoved when the key is there already, so in the losing
    // case node still owns the spare module and can destroy it.
    const auto [entry, entered] = own_.try_emplace(glsl, std::move(node));
    if (entered) {
        entry->second->stage.serial = next_serial_++;
        entry->second->stage.state.store(2, std::memory_order_release);
    } else {
        destroy(*node);  // another thread made it meanwhile
    }
    return entry->second->stage;
}

// Without a device the module may be the marker value, which must not reach the driver. Clearing
// the handle makes a second call harmless, and also makes made() false, so callers read their
// result before calling this.
void StageTable::destroy(Node& node) {
    if (node.stage.module != VK_NULL_HANDLE && device_)
        device_->calls().vkDestroyShaderModule(device_->handle(), node.stage.module, nullptr);
    node.stage.module = VK_NULL_HANDLE;
}

StageCounts StageTable::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

// The caller holds lock_. Returns a finished stage that serves the key, which may be one that
// could not be made; otherwise being_made names a node another thread is making for this very
// request, or stays null.
StageTable::Node* StageTable::find(std::uint64_t stage_key, StageKind kind, std::int32_t code_size,
                                   const DrawKey& key, Node*& being_made) const {
    being_made = nullptr;
    for (Node* node = buckets_[stage_key % bucket_count]; node; node = node->next) {
        const Stage& stage = node->stage;
        if (stage.stage_key != stage_key || stage.kind != kind)
            continue;
        // Pairs with the release store of state 2: the key, size and masks read next are then the
        // finished ones.
        if (stage.state.load(std::memory_order_acquire) == 2) {
            if (stage.code_size == code_size && stage.serves(key))
                return node;
        } else if (node->asked_size == code_size && node->asked == key) {
            // The masks are unknown until the stage is done, so only an identical request counts
            // as the same. With k0 of 7 and of 3 asked at once, two stages are made even if the
            // code reads only the two low attributes.
            being_made = node;
        }
    }
    return nullptr;
}

// The stage for a draw, made on the calling thread if nobody has begun it, waited for if somebody
// has. It returns only done stages, but one may have a null module, so callers check made(). A
// failed stage stays in its bucket and answers later requests, which keeps broken code from being
// translated at each draw. `how` tells whether the stage was found, waited for or made here.
Stage& StageTable::ensure(const StageDesc& desc, std::uint64_t stage_key, const DrawKey& key,
                          MadeHow* how) {
    const StageKind kind = stage_kind(desc.stage);
    const auto code_size = static_cast<std::int32_t>(desc.code.size());
    MadeHow result = MadeHow::found;
    std::unique_lock hold(lock_);
    for (;;) {
        Node* being_made = nullptr;
        if (Node* done = find(stage_key, kind, code_size, key, being_made)) {
            if (how)
                *how = result;
            return done->stage;
        }
        if (being_made) {
            // Only the first wait of a call is counted and announced. The callback runs without
            // the lock, and since the stage may be finished by the time it returns, the search is
            // repeated before this thread sleeps.
            if (result == MadeHow::found) {
                ++counts_.waited;
                result = MadeHow::waited;
                if (waiting_) {
                    hold.unlock();
                    waiting_();
                    hold.lock();
                    continue;
                }
            }
            std::optional<ListedWait> listed;
            // Declared outside the if so that the entry lasts through the wait below.
            if (wait_records_)
                listed.emplace(*wait_records_, "stage_ensure", __LINE__);
            done_.wait(hold);
            continue;
        }
        auto owned = std::make_unique<Node>();
        Node& node = *owned;
        node.stage.stage_key = stage_key;
        node.stage.kind = kind;
        node.stage.code_size = code_size;
        node.stage.key = key;
        node.asked = key;
        node.asked_size = code_size;
        // Entered in state 1 under the same lock that found nothing, so an identical request from
        // another thread waits for this node instead of making a second one.
        node.stage.serial = next_serial_++;
        node.stage.state.store(1, std::memory_order_relaxed);
        node.next = buckets_[stage_key % bucket_count];
        buckets_[stage_key % bucket_count] = &node;
        nodes_.push_back(std::move(owned));

        // make takes lock_ itself for its counts and may compile for long, so it must run
        // unlocked. The node's address stays good meanwhile: nodes_ holds it by pointer.
        hold.unlock();
        make(node, desc);
        // Gets the key as asked, not the reduced one the stage now has. The stage is still in
        // state 1 here, so threads waiting for it wait for this callback as well.
        if (fragment_made_ && node.stage.made() && kind == StageKind::fragment && !desc.scaled)
            fragment_made_(desc, key);
        hold.lock();
        ++(node.stage.made() ? counts_.made : counts_.failed);
        if (node.stage.made())
            enter_variant(node);
        // Last, after every field is written: from here other threads read the stage. The next
        // pass of the loop returns it through the ordinary search, with `made` as the answer.
        node.stage.state.store(2, std::memory_order_release);
        done_.notify_all();
        result = MadeHow::made;
    }
}

// Neither makes nor waits, for a caller that can do without the stage for now. A stage that failed
// is returned as well, with made() false, and being_made is set only for a request with exactly
// this key.
const Stage* StageTable::find_done(const StageDesc& desc, std::uint64_t stage_key,
                                   const DrawKey& key, bool& being_made) const {
    std::lock_guard hold(lock_);
    Node* making = nullptr;
    const Node* done = find(stage_key, stage_kind(desc.stage),
                            static_cast<std::int32_t>(desc.code.size()), key, making);
    being_made = making != nullptr;
    return done ? &done->stage : nullptr;
}

// Makes a stage for its files and libraries alone: the module is destroyed again and only a
// summary is remembered. An entry in prepared_ without a value is a claim by the thread at work;
// one with a value is the finished summary. Stages that the table holds or is making are left to
// ensure.
PreparedStage StageTable::prepare(const StageDesc& desc, const DrawKey& key, bool second_library) {
    const std::uint64_t key_hash = stage_key(desc);
    // The entry names the libraries asked for too, so that a vertex stage met first beside a
    // fragment stage still gets its library without one when it is met alone.
    std::uint64_t named =
        preparation_hash(key_hash, desc.stage, key) * 2 | (second_library ? 1 : 0);
    // The lowest bit is the second library: a hash of 5 gives 10 without it and 11 with it. Only a
    // name without it can come out as 0, and 2 keeps that bit clear.
    if (named == 0)
        named = 2;
    const auto kind = stage_kind(desc.stage);
    const auto code_size = static_cast<std::int32_t>(desc.code.size());
    bool remembered = false;
    {
        std::unique_lock hold(lock_);
        for (;;) {
            Node* being_made = nullptr;
            if (find(key_hash, kind, code_size, key, being_made) || being_made) {
                ++counts_.prepared_left_to_game;
                // ensure takes the lock itself, so it is released first. If the stage is still
                // being made, ensure does the waiting.
                hold.unlock();
                const Stage& stage = ensure(desc, key_hash, key);
                return {stage.made(), stage.inputs, stage.outputs, stage.mask_a};
            }
            const auto prepared = prepared_.find(named);
            if (prepared == prepared_.end())
                break;
            // What the first preparation left behind, once it is done: a caller goes on from
            // the stage's inputs and outputs, so a stage still being made is waited for.
            if (prepared->second) {
                ++counts_.prepared_met_again;
                return *prepared->second;
            }
            std::optional<ListedWait> listed;
            if (wait_records_)
                listed.emplace(*wait_records_, "prep_stage", __LINE__);
            // Woken by any stage or preparation that ends, hence the loop. If the claim was
            // dropped because the bound was reached, the next pass finds no entry and this thread
            // makes the claim itself.
            done_.wait(hold);
        }
        // The claim stands while the stage is made, remembered or not, so that two threads never
        // make one stage at once (each would add it to its variant list). Past the bound it is
        // dropped once made: a later preparation then finds the stage's record.
        remembered = remembered_ < settings_.most_prepared;
        // Counted when claimed, not when done, so that threads preparing at once cannot pass the
        // bound together. With a bound of 2, a third new name is claimed but erased after its
        // making.
        remembered_ += remembered;
        prepared_.emplace(named, std::nullopt);
    }
    const auto start = std::chrono::steady_clock::now();
    // A local node, entered nowhere, so no search can return it and it may be destroyed below.
    Node node;
    node.stage.stage_key = key_hash;
    node.stage.kind = kind;
    node.stage.code_size = code_size;
    node.stage.key = key;
    make(node, desc);
    // Copied out now because destroy clears the module, after which made() would be false.
    const PreparedStage summary{node.stage.made(), node.stage.inputs, node.stage.outputs,
                                node.stage.mask_a};
    const auto made = std::chrono::steady_clock::now();
    std::uint32_t libraries = 0;
    // The callback has to be finished with the stage and its module when it returns: both go right
    // after it.
    if (prepared_made_ && summary.made)
        libraries = prepared_made_(node.stage, second_library);
    const auto compiled = std::chrono::steady_clock::now();
    destroy(node);
    std::lock_guard hold(lock_);
    ++counts_.prepared;
    counts_.prepared_libraries += libraries;
    if (libraries != 0)
        counts_.prepared_library_time += compiled - made;
    // The time for the stage ends where the libraries begin, so the two sums do not overlap.
    counts_.prepared_from_records += node.from_record;
    counts_.prepare_time += made - start;
    if (remembered) {
        prepared_[named] = summary;
    } else {
        prepared_.erase(named);
    }
    // The same condition serves ensure, load and prepare, so all sleepers are woken and each looks
    // again for its own stage.
    done_.notify_all();
    return summary;
}

// The caller holds lock_. The state needs no check, since nodes enter this index only once their
// module exists.
StageTable::Node* StageTable::find_variant(StageKind kind, std::uint64_t variant_hash) const {
    for (Node* node = variant_buckets_[variant_hash % bucket_count]; node;
         node = node->next_variant)
        if (node->stage.variant_hash == variant_hash && node->stage.kind == kind)
            return node;
    return nullptr;
}

// The caller holds lock_ and passes a node whose variant hash is final and whose module was made;
// load returns what it finds here without asking made().
void StageTable::enter_variant(Node& node) {
    Node*& head = variant_buckets_[node.stage.variant_hash % bucket_count];
    node.next_variant = head;
    head = &node;
}

// A stage by the name an earlier run gave it, with no program code at hand, so nothing can be
// translated here: without a usable record and SPIR-V file the answer is null. Hash 0 names
// nothing. A non-null result always has a module.
const Stage* StageTable::load(StageKind kind, std::uint64_t variant_hash) {
    if (variant_hash == 0)
        return nullptr;
    {
        // A stage this run made already, whatever its files now say.
        std::lock_guard hold(lock_);
        if (const Node* made = find_variant(kind, variant_hash))
            return &made->stage;
    }
    if (!settings_.cache)
        return nullptr;
    const std::uint32_t number = stage_number(kind);
    const std::optional<StageRecord> record =
        read_stage_record(stage_record_path(*settings_.cache, number, variant_hash), number);
    if (!record)
        return nullptr;
    const DrawKey key{record->words, record->key_word};
    const auto code_size = static_cast<std::int32_t>(record->code_size);
    // Called with the lock held and returns with it held. Null means that, at this moment, no such
    // stage is done or being made for this key, so the caller may enter its own before letting go
    // of the lock.
    const auto found = [&](std::unique_lock<platform::OwnedMutex>& hold) -> Node* {
        for (;;) {
            Node* being_made = nullptr;
            if (Node* done = find(record->stage_key, kind, code_size, key, being_made))
                return done;
            if (!being_made)
                return nullptr;
            done_.wait(hold);
        }
    };
    {
        // The stage may be here under another variant hash or be in the making. One that failed
        // this run gives null rather than a second try from the files.
        std::unique_lock hold(lock_);
        if (const Node* done = found(hold))
            return done->stage.made() ? &done->stage : nullptr;
    }
    // Made from the files on this thread's own node, and entered only when that worked, so that a
    // record whose SPIR-V is gone never stands for the stage. The record is the one the list
    // named, whatever the stage's variant list says.
    auto owned = std::make_unique<Node>();
    owned->stage.stage_key = record->stage_key;
    owned->stage.kind = kind;
    owned->stage.code_size = code_size;
    owned->stage.key = key;
    if (!take_record(*owned, *record, variant_hash)) {
        destroy(*owned);
        return nullptr;
    }
    std::unique_lock hold(lock_);
    // Searched again because the lock was free while the files were read, and a game thread may
    // have entered the stage meanwhile. The earlier one wins, as pointers to it may be in use, and
    // this one is destroyed.
    if (const Node* done = found(hold)) {
        hold.unlock();
        destroy(*owned);
        return done->stage.made() ? &done->stage : nullptr;
    }
    Node& node = *owned;
    // The serial is taken only now, so a load that fails or loses uses up no number.
    node.stage.serial = next_serial_++;
    node.next = buckets_[node.stage.stage_key % bucket_count];
    buckets_[node.stage.stage_key % bucket_count] = &node;
    nodes_.push_back(std::move(owned));
    enter_variant(node);
    ++counts_.made;
    node.stage.state.store(2, std::memory_order_release);
    done_.notify_all();
    return &node.stage;
}

// Fills the files for one stage and key without entering anything in the table. Without a cache
// folder there is nothing to fill, which counts as failed.
CacheOutcome StageTable::make_into_cache(const StageDesc& desc, const DrawKey& key) {
    if (!settings_.cache)
        return CacheOutcome::failed;
    const StageKind kind = stage_kind(desc.stage);
    const std::uint32_t number = stage_number(kind);
    const std::uint64_t key_hash = stage_key(desc);
    const Path& cache = *settings_.cache;
    // Being listed is not enough: the variant's record must also be readable, otherwise the stage
    // is translated again and its files are written anew.
    for (const VariantRecord& variant :
         read_variant_list(variant_list_path(cache, number, key_hash)))
        if (variant_matches(variant, number, variant_key(key)) &&
            read_stage_record(stage_record_path(cache, number, variant.variant_hash), number))
            return CacheOutcome::in_cache;
    Node node;
    node.stage.stage_key = key_hash;
    node.stage.kind = kind;
    node.stage.code_size = static_cast<std::int32_t>(desc.code.size());
    node.stage.key = key;
    // translate directly, not make: the search above has already dealt with the records.
    translate(node, desc);
    // Read before destroy, which sets the module to null.
    const bool made = node.stage.made();
    destroy(node);
    return made ? CacheOutcome::made : CacheOutcome::failed;
}

// The keys under which earlier runs made this stage, as reduced by its masks, in the order of the
// list. Empty without a cache folder.
std::vector<DrawKey> StageTable::recorded_keys(StageKind kind, std::uint64_t stage_key) const {
    std::vector<DrawKey> keys;
    if (!settings_.cache)
        return keys;
    const std::vector<VariantRecord> variants =
        read_variant_list(variant_list_path(*settings_.cache, stage_number(kind), stage_key));
    // The bound counts entries looked at, not keys returned: if one of the first 32 has the
    // default key, 31 come back and the 33rd entry is not drawn on.
    for (std::size_t i = 0; i < std::min(variants.size(), most_recorded_keys); ++i)
        if (const DrawKey key{variants[i].words, variants[i].key_word}; key != DrawKey{})
            keys.push_back(key);
    return keys;
}

// Goes through ensure, so keys the table already serves cost only a search, and the calling thread
// makes the others one after another.
void StageTable::make_recorded(const StageDesc& desc, std::uint64_t stage_key) {
    for (const DrawKey& key : recorded_keys(stage_kind(desc.stage), stage_key))
        ensure(desc, stage_key, key);
}

// The reverse of write_files for what the record describes. Stage key, kind, serial, module and
// variant hash are the caller's to set. The key and masks must come together, since serves
// compares the key only under them.
void fill_from_record(Stage& stage, const StageRecord& record) {
    stage.code_size = static_cast<std::int32_t>(record.code_size);
    stage.key.words = record.words;
    stage.key.key_word = record.key_word;
    stage.constant_buffers = record.constant_buffers;
    stage.storage_buffers = record.storage_buffers;
    stage.written_storage = record.written_storage;
    stage.storage_image_units = record.storage_images;
    stage.mask_a = record.mask_a;
    stage.mask_b = record.mask_b;
    stage.inputs = record.inputs;
    stage.outputs = record.outputs;
    stage.alpha_test = record.alpha_test != 0;
    // The count comes from a file, so it is held to the array's size before it is used as an
    // index.
    stage.texture_count = std::min<std::uint32_t>(record.texture_count, Stage::most_textures);
    for (std::uint32_t i = 0; i < stage.texture_count; ++i) {
        const auto& bytes = record.textures[i];
        // Byte 3 is unused and the binding is stored low byte first: 300 is 0x2C in byte 4 and
        // 0x01 in byte 5, and 0x2C | 0x01 << 8 is 300 again.
        stage.textures[i] = {.unit = bytes[0],
                             .view = static_cast<ViewKind>(bytes[1]),
                             .second = bytes[2],
                             .binding = std::uint16_t(bytes[4] | bytes[5] << 8)};
    }
    stage.storage_image_formats = record.storage_image_formats;
    stage.storage_image_types = record.storage_image_types;
    stage.early_fragment_tests = record.early_fragment_tests;
}

// Called without lock_, as both ways take it for their counts. If both fail, the node is left with
// a null module.
void StageTable::make(Node& node, const StageDesc& desc) {
    if (!take_record(node))
        translate(node, desc);
}

// The stage from the records of an earlier run: its variant list, its record and its SPIR-V.
bool StageTable::take_record(Node& node) {
    if (!settings_.cache)
        return false;
    Stage& stage = node.stage;
    const std::uint32_t number = stage_number(stage.kind);
    const Path& cache = *settings_.cache;
    for (const VariantRecord& variant :
         read_variant_list(variant_list_path(cache, number, stage.stage_key))) {
        // Compared with the key as asked. It is still that key after a failed try, because the
        // other overload changes the stage only once it has a module; so a match with a lost file
        // leads on to the next match.
        if (!variant_matches(variant, number, variant_key(stage.key)))
            continue;
        const std::optional<StageRecord> record =
            read_stage_record(stage_record_path(cache, number, variant.variant_hash), number);
        if (record && take_record(node, *record, variant.variant_hash))
            return true;
    }
    return false;
}

// Expects a cache folder and must not be called with lock_ held. False leaves the node as it was,
// ready for another record or for translation.
bool StageTable::take_record(Node& node, const StageRecord& record, std::uint64_t variant_hash) {
    const auto words = read_spirv(spirv_path(*settings_.cache, record.spirv_hash));
    if (!words)
        return false;
    VkResult result = VK_SUCCESS;
    const VkShaderModule module = create_module(*words, false, result);
    if (module == VK_NULL_HANDLE)
        return false;  // compiled again instead
    Stage& stage = node.stage;
    stage.module = module;
    // Overwrites the asked key with the reduced one of the record, which is why Node keeps asked
    // and asked_size apart for threads searching meanwhile.
    fill_from_record(stage, record);
    stage.variant_hash = variant_hash;
    node.from_record = true;
    stage.from_record = true;
    node.spirv_hash = record.spirv_hash;
    std::lock_guard hold(lock_);
    ++counts_.from_records;
    return true;
}

// From machine code to GLSL, to a module, to the files. On return the module tells whether it
// worked. Expects the node's stage key, kind, size and asked key to be set, and lock_ not to be
// held.
void StageTable::translate(Node& node, const StageDesc& desc) {
    Stage& stage = node.stage;
    const BindingBases bases = binding_bases(desc.stage);
    const bool compute = desc.is_compute();
    // The key goes in as asked; which of its bits matter is known only from the masks this
    // translation gives back.
    const mx_stage_input input{
        .stage = desc.stage,
        .code = desc.code,
        .const_data = desc.constants,
        .attr_int_mask = stage.key.words[0],
        .attr_signed_mask = stage.key.words[1],
        .tex_int_mask = stage.key.words[2],
        .tex_signed_mask = stage.key.words[3],
        .cb_binding_base = bases.constants,
        .sb_binding_base = bases.storage,
        .local_size_x = desc.compute.work_group[0],
        .local_size_y = desc.compute.work_group[1],
        .local_size_z = desc.compute.work_group[2],
        .smem_size = desc.compute.shared_memory,
        .lmem_size = desc.compute.local_memory,
        .img_binding_base = bases.images,
        .wm_enabled = compute,
        .wm_binding = write_watch_binding,
        .vulkan = true,
        .tex_binding_base = bases.textures,
        .link_mask = stage.key.key_word,
        .scaled_fragcoord = desc.scaled,
        .tess_mode = desc.tessellation.mode,
        .tess_spacing = desc.tessellation.spacing,
        .tess_point_mode = desc.tessellation.point_mode != 0,
        .tess_winding = desc.tessellation.winding,
        .loop_limit = compute ? 0u : static_cast<std::uint32_t>(keys_.loop_debug),
        .one_lane_warp = lacks_subgroups(desc.stage, keys_.subgroup_stages),
    };
    const std::string label = fmt::format("program #{} {} stage", shown_program(desc),
                                          stage_names[stage_number(stage.kind)]);
    mx_stage_output output;
    {
        std::lock_guard hold(lock_);
        ++counts_.translated;
    }
    // The masks are still 0 here, so in the table the failed stage serves each later key with the
    // same key word and size: code that cannot be translated is tried once, not once per key.
    if (!mx_translate_stage(input, output)) {
        core::buffered_printf("nvn_vk: %s: machine code not translated: %s\n", label.c_str(),
                              output.fail_detail.c_str());
        return;
    }
    // The text is changed before module_of hashes it, so a patched text gets a SPIR-V file of its
    // own.
    if (desc.hdr != 0 && !patch_tone_map(output.glsl, desc.hdr))
        core::buffered_printf(
            "nvn_vk_hdr: a tone map stage does not have the text looked for: its picture stays at "
            "white or below\n");
    if (desc.no_grain)
        drop_grain(output.glsl);
    if (desc.scaled && desc.stage == nvn_shader_stage::fragment) {
        std::lock_guard hold(lock_);
        ++counts_.scaled_fragments;
        counts_.scaled_reading_position += output.scaled_position;
        counts_.scaled_fetching += output.scaled_fetch;
    }

    const bool vertex = stage.kind == StageKind::vertex;
    const std::uint32_t mask_a = vertex ? output.in_attr_mask : 0;
    const std::uint32_t mask_b = output.tex_unit_mask;
    // Bits the code never looks at are cleared. If k0 is 0xF and the code reads attributes 0x3,
    // 0x3 is kept, and a later draw with 0x7 is served too: (0x7 ^ 0x3) & 0x3 is 0. The key word
    // is kept whole.
    const DrawKey kept{{stage.key.words[0] & mask_a, stage.key.words[1] & mask_a,
                        stage.key.words[2] & mask_b, stage.key.words[3] & mask_b},
                       stage.key.key_word};
    // Hashed over the reduced key, so requests that differ only in bits the code ignores name the
    // same record.
    stage.variant_hash = variant_hash(stage.stage_key, variant_key(kept));

    if (settings_.glsl_dump) {
        (void)make_folders(*settings_.glsl_dump);
        const char* kind = vertex ? "vs" : stage.kind == StageKind::compute ? "cs" : "fs";
        (void)write_text(
            *settings_.glsl_dump / fmt::format("p{:05}_{}_{:016x}.glsl", shown_program(desc), kind,
                                               stage.variant_hash),
            output.glsl);
    }

    // Also sets node.spirv_hash, which write_files needs further down.
    stage.module = module_of(node, output.glsl, label.c_str());
    // Named for the validation layer's messages and capture tools, which then say whose module
    // they are about.
    if (stage.module != VK_NULL_HANDLE && device_ && device_->offers_naming() &&
        !settings_.prepare_mode) {
        const std::string name =
            fmt::format("program #{} stage {}", shown_program(desc), stage_number(stage.kind));
        const auto handle = reinterpret_cast<std::uint64_t>(stage.module);
        device_->name(VK_OBJECT_TYPE_SHADER_MODULE, handle, name.c_str());
        core::buffered_printf("nvn_vk: shader module 0x%llx = %s\n",
                              static_cast<unsigned long long>(handle), name.c_str());
    }
    stage.inputs = output.in_attr_mask;
    stage.outputs = output.out_attr_mask;
    stage.constant_buffers = output.cb_mask;
    stage.storage_buffers = output.sb_mask;
    stage.written_storage = output.sb_write_mask;
    stage.storage_image_units = output.img_mask;
    stage.mask_a = mask_a;
    stage.mask_b = mask_b;
    stage.alpha_test = output.alpha_test;
    stage.texture_count = 0;
    for (const gfx::TextureBinding& binding : output.tex_bindings) {
        // Bindings past the 64th are dropped, so the count remains a valid bound for the array.
        if (stage.texture_count == Stage::most_textures)
            break;
        // Reported wherever the stage is made, when the cache is filled ahead too.
        if (binding.type.contains("MS") || binding.type.contains("Rect") ||
            binding.type.contains("Buffer"))
            missing(fmt::format("a shader sampler of type {}", binding.type).c_str());
        stage.textures[stage.texture_count++] = {.unit = binding.unit,
                                                 .view = view_kind(binding.type),
                                                 .second = binding.depth_compare,
                                                 .binding = binding.binding};
    }
    stage.storage_image_formats = output.img_format;
    for (std::size_t i = 0; i < output.img_dim.size(); ++i)
        stage.storage_image_types[i] = std::to_underlying(output.img_dim[i]);
    stage.early_fragment_tests = static_cast<std::uint32_t>(output.early_tests);
    // Only a made stage is written, so a failure leaves no record and the next run tries again.
    // The key is reduced before the files are written because the record and the variant list hold
    // the reduced one. A failed stage keeps the asked key, which still agrees with itself under
    // the masks.
    if (stage.made()) {
        stage.key = kept;
        write_files(node);
    }
}

// The one road from a text to a module: its SPIR-V file when there is a usable one, else the
// compiler, whose words are kept in the file for the next time.
VkShaderModule StageTable::module_of(Node& node, const std::string& glsl, const char* label) {
    const std::uint32_t number = stage_number(node.stage.kind);
    // Hashed from the final text and the stage number, so different variants whose texts come out
    // equal share one file.
    node.spirv_hash = spirv_hash(glsl, number);
    std::optional<Path> file;
    if (settings_.cache)
        file = spirv_path(*settings_.cache, node.spirv_hash);
    VkResult result = VK_SUCCESS;
    if (file) {
        if (const auto words = read_spirv(*file)) {
            // A file whose words the driver refuses is no failure yet: the text is compiled below
            // and the file written again.
            if (const VkShaderModule module = create_module(*words, false, result)) {
                std::lock_guard hold(lock_);
                ++counts_.spirv_reused;
                return module;
            }
        }
    }
    const Result<std::vector<std::uint32_t>> words =
        compiler_.compile(compile_stage(node.stage.kind), glsl);
    {
        std::lock_guard hold(lock_);
        ++counts_.compiled;
    }
    if (!words) {
        core::buffered_printf("nvn_vk: %s: glslang rejected the translated text: %s\n", label,
                              words.error().c_str());
        node.spirv_hash = 0;
        return VK_NULL_HANDLE;
    }
    // Whether the write works does not matter to this run; the words in memory are used either
    // way.
    if (file)
        (void)write_spirv(*file, *words);
    // Words the compiler just made that the driver refuses leave nothing to fall back on, for a
    // stage made for the cache as for one a draw waits for.
    const VkShaderModule module = create_module(*words, true, result);
    if (module == VK_NULL_HANDLE)
        check_failed("vkCreateShaderModule(V.device, &ci, NULL, &mod)", result);
    return module;
}

// Null means failure, with the reason in result. `fresh` marks words straight from the compiler.
// It may take lock_, so callers must not hold it.
VkShaderModule StageTable::create_module(std::span<const std::uint32_t> words, bool fresh,
                                         VkResult& result) {
    // A forced failure by count: with refuse_module at 3 the third fresh module is refused and
    // those before and after it are not. Words read from files are not counted, and 0 turns it
    // off.
    if (fresh && settings_.refuse_module > 0) {
        std::lock_guard hold(lock_);
        if (++fresh_modules_ == settings_.refuse_module) {
            result = VK_ERROR_INITIALIZATION_FAILED;
            return VK_NULL_HANDLE;
        }
    }
    if (!device_) {
        // Only the cache files are made: the words stand for the module.
        result = VK_SUCCESS;
        return words.empty() ? VK_NULL_HANDLE : words_without_device;
    }
    const VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                        .codeSize = words.size_bytes(),
                                        .pCode = words.data()};
    VkShaderModule module = VK_NULL_HANDLE;
    result = device_->calls().vkCreateShaderModule(device_->handle(), &info, nullptr, &module);
    return result == VK_SUCCESS ? module : VK_NULL_HANDLE;
}

// Expects the reduced key, the masks, the variant hash and the SPIR-V hash to be final. Without a
// cache folder nothing is written.
void StageTable::write_files(Node& node) {
    if (!settings_.cache)
        return;
    const Stage& stage = node.stage;
    const std::uint32_t number = stage_number(stage.kind);
    StageRecord record{.stage = number,
                       .code_size = static_cast<std::uint32_t>(stage.code_size),
                       .words = stage.key.words,
                       .key_word = stage.key.key_word,
                       .spirv_hash = node.spirv_hash,
                       .stage_key = stage.stage_key,
                       .constant_buffers = stage.constant_buffers,
                       .storage_buffers = stage.storage_buffers,
                       .written_storage = stage.written_storage,
                       .storage_images = stage.storage_image_units,
                       .mask_a = stage.mask_a,
                       .mask_b = stage.mask_b,
                       .inputs = stage.inputs,
                       .outputs = stage.outputs,
                       .alpha_test = stage.alpha_test,
                       .texture_count = stage.texture_count,
                       .storage_image_formats = stage.storage_image_formats,
                       .storage_image_types = stage.storage_image_types,
                       .early_fragment_tests = stage.early_fragment_tests};
    for (std::uint32_t i = 0; i < stage.texture_count; ++i) {
        const TextureBinding& binding = stage.textures[i];
        // The byte order fill_from_record reads back: unit, view, second, a zero, then the
        // binding's low and high bytes. The two must be changed together.
        record.textures[i] = {binding.unit,
                              std::to_underlying(binding.view),
                              binding.second,
                              0,
                              std::uint8_t(binding.binding),
                              std::uint8_t(binding.binding >> 8)};
    }
    const Path& cache = *settings_.cache;
    // The record goes first and the list entry only after it succeeded, so that the list does not
    // name a variant whose record was never written.
    if (!write_stage_record(stage_record_path(cache, number, stage.variant_hash), record))
        return;
    (void)append_variant(variant_list_path(cache, number, stage.stage_key),
                         {.words = stage.key.words,
                          .key_word = stage.key.key_word,
                          .mask_a = stage.mask_a,
                          .mask_b = stage.mask_b,
                          .variant_hash = stage.variant_hash});
}

}  // namespace ks::gfx::vk
