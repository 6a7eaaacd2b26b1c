// The three lists in the cache folder, by which a run tells later ones what to prepare:
// variants.txt, pairs.txt and progs.txt. They only grow. Safe from any thread.
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "gfx/gl/shaders/stage_source.h"

namespace ks::gfx::gl {

// Two stages that were drawn together, or one compute stage.
struct ListedPair {
    static constexpr std::uint32_t compute_mask = 0x10000;

    TextId first;            // the vertex or the compute stage
    TextId fragment;         // all zero for none
    std::uint32_t mask = 0;  // the vertex attributes in use, or compute_mask

    bool is_compute() const { return mask & compute_mask; }
    auto operator<=>(const ListedPair&) const = default;
};

class CacheLists {
public:
    // Reads the lists, skipping the lines that are malformed.
    explicit CacheLists(const ShaderSettings& settings);

    // The pairs of earlier runs in their order, if there is such a list.
    const std::optional<std::vector<ListedPair>>& earlier_pairs() const { return earlier_pairs_; }
    void add_pair(const ListedPair& pair);

    std::vector<VariantKey> variants_of(std::uint64_t code_hash, nvn_shader_stage stage) const;
    void add_variant(std::uint64_t code_hash, nvn_shader_stage stage, const VariantKey& key);

    // Programs are known by a hash of their machine code. The first to claim one gets true, and
    // has it written down once its pair is ready.
    bool claim_program(std::uint64_t key);
    void nvn_gl_append_prog(std::uint64_t key);
    std::size_t program_count() const;

private:
    void read_variants();
    void read_pairs();
    void read_programs();
    void append_line(const char* file, const std::string& line) const;

    const ShaderSettings& settings_;
    std::optional<std::vector<ListedPair>> earlier_pairs_;

    mutable std::mutex lock_;
    std::set<ListedPair> pairs_;
    std::map<std::pair<std::uint64_t, nvn_shader_stage>, std::set<VariantKey>> variants_;
    std::set<std::uint64_t> programs_;
};

}  // namespace ks::gfx::gl
