// The index of the container store: which store file holds each program, by the stage keys of its
// variation, so that a program the game hands over is traced to its container. The first program
// of a container that the game hands over announces it: every variation of the file is then
// queued for the workers at once, and when that happens near a fight the file's name goes to the
// late list, which the next run reads to prepare it first. Built once by one thread, then only
// read; the announced marks are the only part that changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gfx/vulkan/prepare/program_index.h"
#include "gfx/vulkan/prepare/store.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"

namespace ks::gfx::vk {

struct ContainerIndexCounts {
    std::size_t files = 0;  // BNSH files indexed
    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;  // (variation, file) pairs
    std::uint64_t shared = 0;   // of them, a variation another file holds too
    std::size_t not_understood = 0;
};

class ContainerIndex {
public:
    using KeyOf = std::function<std::uint64_t(const StageDesc&)>;

    struct Options {
        // The word whose presence in a container's name (its first 40 characters) makes it a
        // layout archive, which the preparation takes in an order of its own; none when empty.
        std::string_view layout_marker;
        // The first containers of the store's list, made into memory at every start: announced
        // from the outset, so that no program of theirs queues them again.
        std::size_t kept = 0;
        // Fragment stages are keyed as the draws key them: with their coordinates scaled when
        // the resolution scale, the upscaler's divisor or the wide-screen factor is not 1.
        bool scaled = false;
        // The host closes: the files not read yet are left out of the index.
        std::function<bool()> closing;
    };

    // Every file of the store, in the store's order; the programs of its BNSH files. Nothing when
    // the store has no BNSH file.
    static std::unique_ptr<ContainerIndex> build(const Path& store, const KeyOf& key_of,
                                                 const Options& options);
    static std::unique_ptr<ContainerIndex> build(const Path& store, const KeyOf& key_of) {
        return build(store, key_of, {});
    }

    enum class Held : std::uint8_t { nowhere, one, several };
    struct Found {
        Held held = Held::nowhere;
        std::size_t container = 0;  // with one
    };
    Found find(std::uint64_t program) const;

    // The containers whose lowest stage code begins with these 1024 bytes' hash (a pool laid
    // over a container's code begins there).
    std::vector<std::size_t> with_first_code(std::uint64_t hash) const;

    // False when it was announced before.
    bool announce(std::size_t container);

    const StoreFile& file(std::size_t container) const { return files_[container]; }
    const std::vector<StoreFile>& files() const { return files_; }
    Path path(std::size_t container) const { return store_ / files_[container].name; }
    const ContainerIndexCounts& counts() const { return counts_; }

private:
    ContainerIndex(Path store, std::vector<StoreFile> files);

    const Path store_;
    std::vector<StoreFile> files_;  // their layout-archive flags set while it is built
    ProgramIndex programs_;
    std::unique_ptr<std::atomic<bool>[]> announced_;
    std::vector<std::optional<std::uint64_t>> first_codes_;
    ContainerIndexCounts counts_;
};

// The key of a program in the index: its vertex, fragment and compute stages' keys.
std::uint64_t program_key(const ContainerIndex::KeyOf& key_of, const std::optional<StageDesc>& v,
                          const std::optional<StageDesc>& f, const std::optional<StageDesc>& c);

}  // namespace ks::gfx::vk
