/*
 * Exercises reading, replacing and listing files, bounds-checked byte views, hashing and LZ4
 * decoding, with real files in scratch folders where files are needed. Results are held against an
 * independent source where there is one: sha256sum for digests, the LZ4 library's own encoder for
 * blocks, and the system's error texts. compressible_bytes supplies the data for the hash and LZ4
 * round trips.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <random>

#include "base/hash.h"
#include "base/lz4.h"
#include "base/parallel.h"
#include "tests/support/support.h"

namespace ks {
namespace {

using namespace std::string_view_literals;
using test::error_of;
using test::must;

// Noise with repeats at all distances.
Bytes compressible_bytes(std::size_t size) {
    // The size is also the seed, so a given size yields the same bytes in each run and a failure
    // can be repeated.
    std::mt19937 random(size);
    Bytes bytes;
    while (bytes.size() < size) {
        bytes.push_back(random());
        // The push above keeps the buffer from being empty here, so the modulo has no zero
        // divisor. The distance runs from 1 to 300, or to the bytes there are so far.
        const std::size_t distance = 1 + random() % std::min<std::size_t>(bytes.size(), 300);
        // About one round in four copies up to 599 bytes from `distance` behind the growing end.
        // With a distance of 3 and many repeats, the last three bytes recur again and again, which
        // gives an encoder matches that overlap their own output.
        for (int repeats = random() % 4 == 0 ? random() % 600 : 0; repeats > 0; --repeats)
            bytes.push_back(bytes[bytes.size() - distance]);
    }
    // The last run of copies may have passed the wanted size.
    bytes.resize(size);
    return bytes;
}

TEST(ByteView, RefusesReadsThatLeaveIt) {
    const ByteView bytes = bytes_of("ab\0cd"sv);
    // Bytes 3 and 4 are c (0x63) and d (0x64), read with the low byte first. The view has five
    // bytes, so a two-byte read at 4 would need one more.
    EXPECT_EQ(bytes.read<std::uint16_t>(3), 0x6463);
    EXPECT_FALSE(bytes.read<std::uint16_t>(4));
    // The end of this slice wraps round to 1, which a plain check of offset plus length against
    // the size would let through.
    EXPECT_FALSE(bytes.slice(~0ull, 2));
    // 2^61 elements of 8 bytes are 2^64 bytes, which wraps to 0, so the count has to be checked
    // before it is multiplied.
    EXPECT_FALSE(bytes.read_array<std::uint64_t>(0, 1ull << 61));
    EXPECT_EQ(bytes.c_string(0), "ab");
    // No zero follows "cd" inside the view, and the literal's own terminator lies outside it.
    EXPECT_FALSE(bytes.c_string(3));
}

TEST(Files, AReaderNeverSeesAHalfReplacedFile) {
    const test::Scratch folder;
    // The versions differ in letter and in length, 65536 against 4096, so a mixture, a cut file or
    // an empty one equals neither.
    const std::string versions[] = {std::string(1 << 16, 'a'), std::string(1 << 12, 'b')};
    const Path file = folder.write("file", versions[0]);
    parallel_for(80, 4, [&](std::size_t index) {
        const Result<> replaced = replace_text(file, versions[index % 2]);
        EXPECT_TRUE(replaced) << replaced.error();
        const std::string seen = must(read_text(file));
        EXPECT_TRUE(seen == versions[0] || seen == versions[1]);
    });
    // The target is the one entry left, so a replacement must not leave a helper file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(Files, ReportTheSystemsErrors) {
    EXPECT_EQ(error_of(read_file("/no/such/file")), "No such file or directory");
    EXPECT_EQ(error_of(read_file("/")), "Is a directory");
    // /dev/full opens normally and refuses the data, so this error has to be picked up from the
    // write or the close, not from the open.
    EXPECT_EQ(error_of(write_text("/dev/full", "x")), "No space left on device");
    // Files in /proc report a length of zero, so the reader has to read on to the end instead of
    // trusting the length.
    EXPECT_TRUE(must(read_text("/proc/self/status")).contains("Pid:")) << "a file without a size";
}

TEST(Files, ATemporaryFolderIsPrivateAndGoesAway) {
    Path path;
    {
        const TempFolder folder = must(TempFolder::create("kstest_"));
        path = folder.path();
        // With a file inside, removing the folder has to take its contents along.
        must(write_text(folder / "file", "x"));
        EXPECT_EQ(status(path).permissions(), std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(exists(path));
}

// Letters with and without a code page of their own, and one beyond sixteen bits. The standard's
// own UTF-8 spelling of the names is the oracle for what the system holds.
TEST(Files, NamesBeyondAsciiAreTheirUtf8Text) {
    const test::Scratch folder;
    const std::string name = "Caf\u00e9 \u65e5\u672c \U0001f3ae", file = "\u00e9t\u00e9.txt";
    must(make_folders(folder / path_of(name)));
    must(write_text(folder / path_of(name) / path_of(file), "x"));
    EXPECT_TRUE(is_file(folder / std::u8string_view(u8"Caf\u00e9 \u65e5\u672c \U0001f3ae") /
                        std::u8string_view(u8"\u00e9t\u00e9.txt")));
    // list_folder gives the names of direct entries as text, while list_files goes down into them
    // and gives paths relative to the folder it was asked about.
    EXPECT_EQ(must(list_folder(folder.path())), std::vector{name});
    EXPECT_EQ(must(list_files(folder.path())), std::vector{path_of(name) / path_of(file)});
    EXPECT_EQ(text_of(path_of(name)), name);
    EXPECT_EQ(fmt::format("{}", (folder / path_of(name)).filename()), name);
}

TEST(Hash, AgreesWithSha256sum) {
    const test::Scratch folder;
    // Nothing, a single byte, and one byte more than a mebibyte.
    for (const std::size_t size : {0, 1, (1 << 20) + 1}) {
        const Path file = folder.write("file", compressible_bytes(size));
        // sha256sum prints 64 hex digits and then the file's name, which is cut off here.
        EXPECT_EQ(must(sha256_file(file)),
                  test::output_of({"sha256sum", {file.string()}}).substr(0, 64))
            << size;
    }
}

TEST(Lz4, DecodesWhatTheLibraryEncodes) {
    for (const int size : {0, 1, 100, 300000}) {
        const Bytes plain = compressible_bytes(size);
        std::string block(LZ4_compressBound(size), 0);
        // LZ4_compressBound reserves room for the worst case, so the encoder can't run out of it.
        // Its return value is the real length, to which the block is then cut.
        block.resize(
            LZ4_compress_default(ByteView(plain).text().data(), block.data(), size, block.size()));
        // The limit is no help in finding the end: the decoder has to get the plain size from the
        // block itself.
        EXPECT_EQ(must(lz4_decode_up_to(bytes_of(block), ~0ull)), plain) << size;
    }
}

TEST(Lz4, NamesWhatIsWrong) {
    // The high half of a block's first byte counts literals and the low half is the match length
    // less 4. So \x14 asks for one literal and a match of 8, 9 bytes in all, one more than `out`
    // holds; \x90 reaches 9 with literals alone.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", "expected another byte, found none"},
        {"\xf0\xff", "expected another byte, found none"},
        {"\x10x\x01", "expected another byte, found none"},
        {"\x10x\x01\0"sv, "expected another byte, found none"},
        {"\x20x", "literal is out of bounds of the input"},
        {"\x10x\0\0"sv, "0 is not a valid match offset"},
        {"\x10x\x02\0"sv, "the offset to copy is not contained in the decompressed buffer"},
        {"\x14x\x01\0"sv,
         "provided output is too small for the decompressed data, actual 8, expected 9"},
        {"\x90xxxxxxxxx",
         "provided output is too small for the decompressed data, actual 8, expected 9"},
    };
    std::uint8_t out[8];
    for (const auto& [block, error] : cases)
        EXPECT_EQ(error_of(lz4_decode(bytes_of(block), out)), error)
            << testing::PrintToString(block);
}

}  // namespace
}  // namespace ks
