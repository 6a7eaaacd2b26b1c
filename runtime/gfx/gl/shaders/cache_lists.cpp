/*
 * Keeps sets of known variants, pairs and programs in memory, each backed by a text file. The
 * constructor fills the sets from the files. Later additions go into a set first, and for variants
 * and pairs a line is appended just when the entry is new. Programs take two steps instead, a
 * claim in memory and a line written later. The public methods that touch the sets take lock_; the
 * private ones rely on their caller for it, or on the constructor running before the object is
 * shared.
 */
#include "gfx/gl/shaders/cache_lists.h"

#include <fstream>

#include "base/text.h"
#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

constexpr const char* variants_file = "variants.txt";
constexpr const char* pairs_file = "pairs.txt";
constexpr const char* programs_file = "progs.txt";

// The lines that begin with so many hexadecimal numbers.
template <std::size_t count>
std::vector<std::array<std::uint64_t, count>> read_rows(const Path& path) {
    // A missing file reads as empty text and gives no rows.
    const std::string text = read_text(path).value_or("");
    std::vector<std::array<std::uint64_t, count>> rows;
    for (const std::string_view line : split_lines(text)) {
        std::array<std::uint64_t, count> row;
        std::size_t filled = 0;
        for (const std::string_view word : split_words(line)) {
            const auto number = parse_integer<std::uint64_t>(word, 16);
            // Reading stops at the first word that is no number, or once the row is full. With a
            // count of 1, "ab note" gives 0xab; with 5, a line of four numbers is dropped.
            if (!number || filled == count)
                break;
            row[filled++] = *number;
        }
        if (filled == count)
            rows.push_back(row);
    }
    return rows;
}

}  // namespace

CacheLists::CacheLists(const ShaderSettings& settings) : settings_(settings) {
    if (!settings.cache_folder)
        return;
    if (settings.variant_list)
        read_variants();
    // A program is known only because its pair is listed.
    if (settings.pair_list && is_file(*settings.cache_folder / pairs_file)) {
        // The two go together: if progs.txt were read without pairs.txt, claim_program would turn
        // its programs away though no listed pair would prepare them.
        read_pairs();
        read_programs();
    }
}

void CacheLists::read_variants() {
    using Word = std::uint32_t;
    for (const auto [hash, stage, a, b, c, d] :
         read_rows<6>(*settings_.cache_folder / variants_file)) {
        const VariantKey key{Word(a), Word(b), Word(c), Word(d)};
        // The range is tested before the cast and before the map is touched, so a bad stage number
        // leaves no entry behind. Repeated lines are not counted.
        if (stage <= std::to_underlying(nvn_shader_stage::fragment) &&
            variants_[{hash, nvn_shader_stage(stage)}].insert(key).second)
            counts.add(Count::variants_known);
    }
}

void CacheLists::read_pairs() {
    using Word = std::uint32_t;
    // Done before reading, so a list without usable lines is an empty vector, while a missing list
    // stays none.
    earlier_pairs_.emplace();
    for (const auto [hash, length, fragment_hash, fragment_length, mask] :
         read_rows<5>(*settings_.cache_folder / pairs_file)) {
        const ListedPair pair{
            {hash, Word(length)}, {fragment_hash, Word(fragment_length)}, Word(mask)};
        // The set sorts its pairs, so the vector is what keeps the order of the file; a repeated
        // pair keeps its first place.
        if (pairs_.insert(pair).second)
            earlier_pairs_->push_back(pair);
    }
    counts.add(Count::pairs_known, pairs_.size());
}

void CacheLists::read_programs() {
    for (const auto [key] : read_rows<1>(*settings_.cache_folder / programs_file)) {
        // program_key in hand_over.cpp never yields 0, so such a line stands for no program.
        if (key != 0)
            programs_.insert(key);
    }
}

// A line that cannot be written costs the next run some time, and nothing else.
void CacheLists::append_line(const char* file, const std::string& line) const {
    // Opened and closed for each line, so the line has left the stream when this returns. Needs a
    // cache folder, and lock_ held so that lines do not mix.
    std::ofstream(*settings_.cache_folder / file, std::ios::app) << line << '\n';
}

void CacheLists::add_pair(const ListedPair& pair) {
    const std::lock_guard hold(lock_);
    // The insertion comes last, as it changes the set. earlier_pairs_ is left alone, which lets
    // earlier_pairs() hand out a reference without the lock.
    if (!settings_.cache_folder || !settings_.pair_list || !pairs_.insert(pair).second)
        return;
    append_line(pairs_file,
                fmt::format("{:016x} {:x} {:016x} {:x} {:x}", pair.first.hash, pair.first.length,
                            pair.fragment.hash, pair.fragment.length, pair.mask));
    counts.add(Count::pairs_added);
}

std::vector<VariantKey> CacheLists::variants_of(std::uint64_t code_hash,
                                                nvn_shader_stage stage) const {
    const std::lock_guard hold(lock_);
    const auto found = variants_.find({code_hash, stage});
    if (found == variants_.end())
        return {};
    // A copy, so the caller can go through it while other threads add variants.
    return {found->second.begin(), found->second.end()};
}

void CacheLists::add_variant(std::uint64_t code_hash, nvn_shader_stage stage,
                             const VariantKey& key) {
    const std::lock_guard hold(lock_);
    if (!settings_.cache_folder || !variants_[{code_hash, stage}].insert(key).second)
        return;
    // The stage is written in decimal but read as hexadecimal, which agree below ten. An example
    // is "000000000000001f 0 3 0 1 0".
    append_line(variants_file,
                fmt::format("{:016x} {} {:x} {:x} {:x} {:x}", code_hash, std::to_underlying(stage),
                            key.integer_attributes, key.signed_attributes, key.integer_textures,
                            key.signed_textures));
    counts.add(Count::variants_added);
}

bool CacheLists::claim_program(std::uint64_t key) {
    const std::lock_guard hold(lock_);
    // Looks up and inserts under one lock, so just one thread gets true. Nothing is written yet:
    // if the run ends before nvn_gl_append_prog, the next run can claim the program again.
    return programs_.insert(key).second;
}

void CacheLists::nvn_gl_append_prog(std::uint64_t key) {
    const std::lock_guard hold(lock_);
    append_line(programs_file, fmt::format("{:016x}", key));
}

std::size_t CacheLists::program_count() const {
    const std::lock_guard hold(lock_);
    return programs_.size();
}

}  // namespace ks::gfx::gl
