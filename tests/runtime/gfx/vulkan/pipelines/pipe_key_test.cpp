/*
 * Checks the pipeline key as raw memory: pass signature, hash and topology classes are compared
 * with values worked out by hand. One helper turns a key into its bytes, the other fills it with a
 * nonzero pattern, so a byte cleared by mistake shows.
 */
#include "gfx/vulkan/pipelines/pipe_key.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

std::array<unsigned char, 128> bytes_of(const PipeKey& key) {
    std::array<unsigned char, 128> bytes;
    std::memcpy(bytes.data(), &key, sizeof key);
    return bytes;
}

PipeKey every_byte_set() {
    PipeKey key;
    std::memset(&key, 0xA5, sizeof key);
    return key;
}

TEST(PipeKey, APassSignatureClearsWhatBelongsToTheStages) {
    std::array<unsigned char, 128> expected = bytes_of(every_byte_set());
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 59, 61, 62, 63})
        expected[i] = 0;
    // Byte 52 is neither kept nor cleared: 0xA5 goes in and 2 comes out.
    expected[52] = 2;
    EXPECT_EQ(bytes_of(pass_signature(every_byte_set())), expected);
}

TEST(PipeKey, HashesItsRawBytesWithFnv1a) {
    const PipeKey zero{.topology = TopologyClass::points, .samples = 0, .logic_op = 0};
    // FNV-1a of 128 zero bytes, worked by hand: each step multiplies by the prime.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    // XOR with a zero byte changes nothing, which leaves the multiplication; the unsigned product
    // wraps modulo 2^64.
    for (int i = 0; i < 128; ++i)
        hash *= 0x100000001b3ull;
    EXPECT_EQ(pipe_key_hash(zero), hash);
    PipeKey other = zero;
    other.blend[7].unused[1] = 1;  // a byte no field uses still tells keys apart
    EXPECT_NE(pipe_key_hash(other), hash);
    EXPECT_FALSE(other == zero);
}

TEST(PipeKey, PrimitiveModesFallIntoTopologyClasses) {
    const TopologyClass expected[] = {TopologyClass::points,    TopologyClass::lines,
                                      TopologyClass::lines,     TopologyClass::lines,
                                      TopologyClass::triangles, TopologyClass::triangles,
                                      TopologyClass::triangles};
    for (std::uint32_t mode = 0; mode < 7; ++mode)
        EXPECT_EQ(topology_class(mode, false), expected[mode]) << mode;
    // The flag wins over the mode: 4 gave triangles above.
    EXPECT_EQ(topology_class(4, true), TopologyClass::patches);
}

}  // namespace
}  // namespace ks::gfx::vk
