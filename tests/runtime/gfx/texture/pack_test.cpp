/*
 * Writes a small texture pack to a scratch folder, then looks textures up by key and reads them
 * back. Damage to the index file must give an empty pack, whereas damage to a single entry must
 * fail only that read. The key hash is pinned to fixed values, since stored packs are found by it.
 */
#include "gfx/texture/pack.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "tests/support/textures/images.h"
#include "tests/support/textures/pack_writer.h"

namespace ks::texture {
namespace {

using test::must;

TEST(TextureKey, KnownValues) {
    EXPECT_EQ(tex_key_hash(bytes_of("abc")), 0x9e3779b97f4a7c16);
    EXPECT_EQ(tex_key_hash(Bytes(16)), 0x7a675b95a6adf8acu);
    EXPECT_EQ(tex_key_hash(bytes_of("abcdefghij")), 0xb344a107bcfbd80b);
}

class Pack : public testing::Test {
protected:
    // The body runs after all members are initialised, so it can use `textures` although that is
    // declared below.
    Pack() { test::write_texture_pack(folder.path(), textures); }

    test::Scratch folder;
    // The first texture is 4000 equal bytes, which compress well; the others are random and do
    // not. The last two share the hash 5 and differ in levels, so a lookup by hash alone would
    // confuse them.
    const std::vector<test::PackedTexture> textures = {
        {{~0ull, 512, 121, 8, 8, 1, 1}, Bytes(4000, 7)},
        {{5, 512, 121, 8, 8, 1, 1}, test::random_bytes(64)},
        {{5, 512, 121, 8, 8, 2, 1}, test::random_bytes(80, 2)},
    };
};

TEST_F(Pack, FindsByHashAndShapeAndReadsBothStoredForms) {
    const TexturePack pack = TexturePack::open(folder.path());
    for (const auto& [key, data] : textures) {
        ASSERT_NE(pack.find(key), nullptr);
        EXPECT_EQ(must(pack.read(*pack.find(key))), data);
    }
    EXPECT_LT(pack.find(textures[0].key)->stored_size, 100u);
    EXPECT_EQ(pack.find({5, 512, 121, 8, 8, 1, 2}), nullptr);
    EXPECT_EQ(pack.find({6, 512, 121, 8, 8, 1, 1}), nullptr);
}

TEST_F(Pack, ADamagedIndexOpensEmpty) {
    const std::string sound = folder.read(pack_index_name);
    const std::pair<std::size_t, std::string> changes[] = {
        {0, "X"}, {4, "\2"}, {8, "\1\1"}, {12, "\4"}, {12, "\xff\xff\xff"}, {16, "../"}, {16, "/"}};
    for (const auto& [offset, text] : changes) {
        // Each change is made to a new copy of the sound index, so damage never adds up.
        folder.write(pack_index_name, std::string(sound).replace(offset, text.size(), text));
        EXPECT_EQ(TexturePack::open(folder.path()).size(), 0u) << offset;
    }
    EXPECT_EQ(TexturePack::open(folder / "absent").size(), 0u);
}

TEST_F(Pack, ADamagedEntryFailsTheRead) {
    const TexturePack pack = TexturePack::open(folder.path());
    void (*const changes[])(PackEntry&) = {
        [](PackEntry& e) { e.file = 1; },      [](PackEntry& e) { e.offset = ~0ull; },
        [](PackEntry& e) { ++e.size; },        [](PackEntry& e) { --e.size; },
        [](PackEntry& e) { --e.stored_size; }, [](PackEntry& e) { e.size = e.stored_size = ~0u; },
    };
    for (const auto& change : changes) {
        // Only a copy of the entry is changed, so the pack stays intact for the next row.
        PackEntry entry = *pack.find(textures[0].key);
        change(entry);
        EXPECT_FALSE(pack.read(entry)) << &change - changes;
    }
}

}  // namespace
}  // namespace ks::texture
