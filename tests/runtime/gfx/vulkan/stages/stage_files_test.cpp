/*
 * Checks the files that keep variant lists, stage records and SPIR-V words between runs. The parse
 * functions work on bytes in memory and decide what is accepted; the read and write functions are
 * tried on real files in a temporary folder. Data that is cut short, foreign or missing has to
 * read as absent and never as a damaged record.
 */
#include "gfx/vulkan/stages/files/stage_files.h"

#include <gtest/gtest.h>

#include "gfx/vulkan/stages/files/record_file.h"

namespace ks::gfx::vk {
namespace {

TEST(VariantList, ARecordMatchesOnTheBitsItsMasksKeep) {
    // Mask A keeps the low two bits of the first two words, and mask B the low four bits of the
    // last two.
    const VariantRecord record{
        .words = {0b1010, 0b0001, 0xF0, 0}, .key_word = 3, .mask_a = 0b0011, .mask_b = 0x0F};
    struct Row {
        const char* name;
        std::uint32_t stage;
        VariantKey wanted;
        bool matches;
    };
    // In the second row 0b0110 and 0b1010 both leave 0b10 under mask A, so they match, while
    // 0b1011 leaves 0b11 and does not. At stage 1 mask A is not applied and the same word is
    // accepted. Mask B counts there as well: 0xF1 leaves 1 where the record has 0.
    const Row rows[] = {
        {"same", 0, {{0b1010, 0b0001, 0xF0, 0}, 3}, true},
        {"outside mask A", 0, {{0b0110, 0b1101, 0x00, 0xF0}, 3}, true},
        {"inside mask A", 0, {{0b1011, 0b0001, 0, 0}, 3}, false},
        {"mask A only for vertex", 1, {{0b1011, 0b0000, 0, 0}, 3}, true},
        {"inside mask B", 1, {{0, 0, 0xF1, 0}, 3}, false},
        {"key word", 0, {{0b1010, 0b0001, 0xF0, 0}, 2}, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(variant_matches(record, row.stage, row.wanted), row.matches) << row.name;
}

TEST(VariantList, ATornTailAndForeignRecordsAreLeftOut) {
    Bytes file;
    append_record(file, VariantRecord{.variant_hash = 1});
    append_record(file, VariantRecord{.magic = 7, .variant_hash = 2});
    append_record(file, VariantRecord{.variant_hash = 3});
    // One byte less tears the third record. With the second refused for its magic, only the first
    // is left.
    file.resize(file.size() - 1);
    const auto records = parse_variant_list(file);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].variant_hash, 1u);
}

TEST(StageRecord, OnlyAWholeRecordOfItsStageIsTaken) {
    // 64 textures is the highest count accepted; the row with 65 shows the limit.
    const StageRecord good{.stage = 1, .code_size = 64, .texture_count = 64};
    struct Row {
        const char* name;
        StageRecord record;
        std::uint32_t stage;
        std::size_t size;
        bool taken;
    };
    StageRecord magic = good, bindings = good, buffer0 = good, compute0 = good;
    magic.magic = 1;
    bindings.texture_count = 65;
    // The lowest bit stands for buffer 0, which a graphics stage's record may not name but a
    // compute stage's may.
    buffer0.constant_buffers = 1;
    compute0.stage = 5;
    compute0.constant_buffers = 1;
    // 504 bytes are enough and 503 are not. Bytes past the record do no harm, as the row with 600
    // shows.
    const Row rows[] = {
        {"whole", good, 1, 504, true},
        {"longer", good, 1, 600, true},
        {"503 bytes", good, 1, 503, false},
        {"another magic", magic, 1, 504, false},
        {"another stage", good, 0, 504, false},
        {"65 bindings", bindings, 1, 504, false},
        {"graphics reads buffer 0", buffer0, 1, 504, false},
        {"compute may read buffer 0", compute0, 5, 504, true},
    };
    for (const Row& row : rows) {
        Bytes file;
        append_record(file, row.record);
        // Cuts the file or pads it to the row's size; the filler is not zero, so it cannot pass
        // for empty fields.
        file.resize(row.size, 0xEE);
        EXPECT_EQ(parse_stage_record(file, row.stage).has_value(), row.taken) << row.name;
    }
}

TEST(SpirvFile, OnlyWholeWordsPastTheHeaderWithTheMagicAreUsable) {
    // The rest of the file is zero, so only the size and the first word decide. An empty file has
    // no room for that word and is left as it is.
    auto words = [](std::size_t bytes, std::uint32_t first) {
        Bytes file(bytes);
        if (bytes >= 4)
            store(file.data(), first);
        return file;
    };
    // The header is five words, 20 bytes, so 24 is the smallest usable size. 20 holds a header
    // alone and 26 is not a whole number of words.
    EXPECT_TRUE(spirv_usable(words(24, spirv_magic)));
    EXPECT_FALSE(spirv_usable(words(20, spirv_magic)));
    EXPECT_FALSE(spirv_usable(words(26, spirv_magic)));
    // The magic with its bytes in reverse order is refused, not converted.
    EXPECT_FALSE(spirv_usable(words(24, 0x03022307)));
    EXPECT_FALSE(spirv_usable(words(0, 0)));
}

TEST(StageFiles, NamesAndHashesAreThoseOfEarlierRuns) {
    // Worked out apart from this code from the hashes' rules.
    EXPECT_EQ(variant_hash(0x1122334455667788, {{1, 2, 3, 4}, 5}), 0xcb79912f15fa4819u);
    EXPECT_EQ(spirv_hash("void main(){}", 1), 0x472a1b3b3d87e64fu);
    // The name is the stage number and the hash as 16 hex digits with leading zeros. Files are
    // found again by these names, so a changed format would orphan the ones already written.
    EXPECT_EQ(variant_list_path("c", 1, 0xab), Path("c/stage/1_00000000000000ab.var"));
    EXPECT_EQ(stage_record_path("c", 0, 0xab), Path("c/stage/0_00000000000000ab.st"));
    EXPECT_EQ(spirv_path("c", 0xab), Path("c/spv/00000000000000ab.spv"));
}

TEST(StageFiles, WrittenFilesReadBackAndBadOnesReadAsAbsent) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    // A five-word header and one more word, the shortest module that is accepted.
    const std::vector<std::uint32_t> words = {spirv_magic, 0x10000, 0, 5, 0, 7};
    const Path spv = folder / "a.spv";
    ASSERT_TRUE(write_spirv(spv, words));
    EXPECT_EQ(read_spirv(spv), words);
    // The write leaves nothing else in the folder.
    EXPECT_EQ(list_folder(folder.path()).value(), std::vector<std::string>{"a.spv"});
    // A file cut short at any byte is never taken.
    const Bytes whole = read_file(spv).value();
    // The whole file is 24 bytes: cuts to 20 or fewer leave no word past the header, and 21 to 23
    // are not whole words.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        ASSERT_TRUE(write_file(spv, ByteView(whole).first(size)));
        EXPECT_FALSE(read_spirv(spv)) << size;
    }

    const StageRecord record{.stage = 0, .code_size = 96, .spirv_hash = 9, .texture_count = 2};
    const Path st = folder / "0_1.st";
    ASSERT_TRUE(write_stage_record(st, record));
    ASSERT_TRUE(read_stage_record(st, 0));
    EXPECT_EQ(read_stage_record(st, 0)->spirv_hash, 9u);
    // A missing file gives an empty result, the same as a bad one.
    EXPECT_FALSE(read_stage_record(folder / "missing.st", 0));
}

TEST(StageFiles, AnAppendAfterATornTailStaysAligned) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const Path var = folder / "1_2.var";
    ASSERT_TRUE(append_variant(var, VariantRecord{.variant_hash = 1}));
    Bytes file = read_file(var).value();
    file.resize(file.size() + 13, 0x55);  // a crash during the next append
    ASSERT_TRUE(write_file(var, file));
    // The append has to remove the 13 stray bytes first. Written after them, the record would
    // start off the record boundary and the reader, which steps by whole records, would not find
    // it.
    ASSERT_TRUE(append_variant(var, VariantRecord{.variant_hash = 2}));
    const auto records = read_variant_list(var);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].variant_hash, 2u);
    // The exact size shows that the torn bytes were cut away, not filled up to a whole record.
    EXPECT_EQ(read_file(var)->size(), 2 * sizeof(VariantRecord));
}

}  // namespace
}  // namespace ks::gfx::vk
