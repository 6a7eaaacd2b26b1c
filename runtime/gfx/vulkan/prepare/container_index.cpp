/*
 * Walks the store's list and files each program's key under the list number of the BNSH file it
 * came from, so that a later lookup by key gives the file back. The same number runs through the
 * file list, the announced marks and the first-code hashes, so these must stay of equal length and
 * order. Lookups come after the build and change nothing; announcing flips one atomic mark.
 */
#include "gfx/vulkan/prepare/container_index.h"

#include <algorithm>

#include "gfx/vulkan/prepare/container.h"

namespace ks::gfx::vk {

// The build files programs under this key, so a lookup has to come through it with a key_of that
// gives equal keys for equal stages.
std::uint64_t program_key(const ContainerIndex::KeyOf& key_of, const std::optional<StageDesc>& v,
                          const std::optional<StageDesc>& f, const std::optional<StageDesc>& c) {
    const auto key = [&](const std::optional<StageDesc>& desc) -> std::uint64_t {
        return desc ? key_of(*desc) : 0;
    };
    return program_hash(key(v), key(f), key(c));
}

// files_ is declared before announced_ and first_codes_, so it is already filled when they take
// its size. The marks start out false.
ContainerIndex::ContainerIndex(Path store, std::vector<StoreFile> files)
    : store_(std::move(store)),
      files_(std::move(files)),
      announced_(std::make_unique<std::atomic<bool>[]>(files_.size())),
      first_codes_(files_.size()) {}

std::unique_ptr<ContainerIndex> ContainerIndex::build(const Path& store, const KeyOf& key_of,
                                                      const Options& options) {
    constexpr std::size_t name_characters = 40;
    std::vector<StoreFile> files = list_store(store);
    // The DAT files keep their places in the list, so that a container's index is the one the
    // preparation numbers it by, but have no programs to trace.
    if (std::ranges::none_of(files,
                             [](const StoreFile& file) { return file.kind == StoreKind::bnsh; }))
        return nullptr;
    std::unique_ptr<ContainerIndex> index(new ContainerIndex(store, std::move(files)));
    for (std::size_t i = 0; i < index->files_.size(); ++i) {
        // Stopping here still gives a usable index: the totals below are taken from the files read
        // so far.
        if (options.closing && options.closing())
            break;
        if (index->files_[i].kind != StoreKind::bnsh)
            continue;
        const Result<Bytes> bytes = read_file(index->path(i));
        if (!bytes || bytes->size() < container_header_size) {
            ++index->counts_.not_understood;
            continue;
        }
        const auto scanned =
            scan_container(*bytes, 0, options.scaled, [&](const ScannedProgram& program) {
                index->programs_.add(
                    program_key(key_of, program.vertex, program.fragment, program.compute),
                    static_cast<std::uint16_t>(i));
            });
        if (!scanned) {
            ++index->counts_.not_understood;
            continue;
        }
        index->first_codes_[i] = scanned->first_code_hash;
        // The name is read only when all of its longest form lies inside the file.
        const std::optional<ContainerHeader> header = container_header(*bytes);
        // With 40 characters, a name at offset 100 needs a file of at least 140 bytes; a shorter
        // file is not flagged, even when the name itself would fit.
        index->files_[i].layout_archive =
            header && header->name_offset != 0 &&
            header->name_offset + name_characters <= bytes->size() &&
            is_layout_archive(container_name(*bytes, name_characters), options.layout_marker);
        ++index->counts_.files;
        index->counts_.bytes += bytes->size();
    }
    for (std::size_t i = 0; i < std::min(options.kept, index->files_.size()); ++i)
        index->announced_[i] = true;
    index->counts_.entries = index->programs_.entries();
    index->counts_.shared = index->programs_.shared();
    return index;
}

ContainerIndex::Found ContainerIndex::find(std::uint64_t program) const {
    const std::vector<std::uint16_t> found = programs_.containers(program);
    if (found.empty())
        return {};
    // The container number stays 0 here and means nothing, so a caller has to look at held first.
    if (found.size() > 1)
        return {Held::several};
    return {Held::one, found[0]};
}

std::vector<std::size_t> ContainerIndex::with_first_code(std::uint64_t hash) const {
    std::vector<std::size_t> found;
    // An empty entry, as a DAT file leaves it, never compares equal to a hash.
    for (std::size_t i = 0; i < first_codes_.size(); ++i)
        if (first_codes_[i] == hash)
            found.push_back(i);
    return found;
}

bool ContainerIndex::announce(std::size_t container) {
    // exchange returns the old mark, so of several threads announcing one container a single one
    // gets true. The range test comes first to keep a number past the list away from the array.
    return container < files_.size() && !announced_[container].exchange(true);
}

}  // namespace ks::gfx::vk
