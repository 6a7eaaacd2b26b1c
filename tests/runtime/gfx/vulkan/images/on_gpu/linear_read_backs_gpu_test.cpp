/*
 * Fills read-back buffers on the GPU and follows them to guest memory: add hands out a buffer for
 * the current slot, a recorded command fills it, and the rows land once wait_all has found the
 * slot done. Textures finalized in between are skipped, and a full slot refuses more.
 */
#include "gfx/vulkan/images/linear_read_backs.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/images/on_gpu/image_fixture.h"

namespace ks::gfx::vk {
namespace {

using LinearReadBacksOnGpu = test::ImageTest;

constexpr std::uint32_t rows = 8, pitch = 64, row_bytes = 40;  // 10 texels of 4 bytes

TEST_F(LinearReadBacksOnGpu, RowsReachGuestMemoryWhenTheSlotIsDoneAndTheGapsStayTheGames) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
    LinearReadBacks read_backs(
        device(), allocator(), stream(),
        [&](std::uint64_t a, std::uint64_t n) { written.emplace_back(a, n); });
    std::vector<std::uint8_t> guest(rows * pitch, 0xEE), gone(rows * pitch, 0xEE);
    nvn_texture texture, finalized;
    const auto address = reinterpret_cast<std::uint64_t>(guest.data());
    const LinearReadBack shape{&texture, address, 10, rows, 4, pitch};
    const VkBuffer buffer = read_backs.add(shape, rows * pitch);
    LinearReadBack late = shape;
    late.texture = &finalized;
    late.guest_address = reinterpret_cast<std::uint64_t>(gone.data());
    const VkBuffer other = read_backs.add(late, rows * pitch);
    ASSERT_NE(buffer, VK_NULL_HANDLE);
    // Stands for the copy out of the texture's image.
    device().calls().vkCmdFillBuffer(stream().outside_pass(), buffer, 0, rows * pitch, 0x11223344);
    device().calls().vkCmdFillBuffer(stream().outside_pass(), other, 0, rows * pitch, 0x55667788);
    stream().barrier_to_host();
    // Set after both fills are recorded, so the second read-back is dropped at landing time, not
    // when it was added.
    finalized.finalized = true;
    stream().submit();
    EXPECT_EQ(guest[0], 0xEE);  // not before the slot is known to be done
    stream().wait_all();
    // On a little-endian host the fill repeats the bytes 44, 33, 22, 11: x = 5 gives 0x44 - 0x11 =
    // 0x33. From x = 40 to 63 lies the gap.
    for (std::uint32_t y = 0; y < rows; ++y)
        for (std::uint32_t x = 0; x < pitch; ++x)
            ASSERT_EQ(guest[y * pitch + x], x < row_bytes ? (0x44 - 0x11 * (x % 4)) : 0xEE)
                << y << ", " << x;
    EXPECT_EQ(gone, std::vector<std::uint8_t>(rows * pitch, 0xEE));
    // One call reports the whole span of 512 bytes, gaps included.
    EXPECT_EQ(written,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{address, rows * pitch}}));
    EXPECT_EQ(read_backs.counters().landed, 1u);
    EXPECT_EQ(read_backs.counters().skipped, 1u);
}

TEST_F(LinearReadBacksOnGpu, ASlotTakesSixteen) {
    LinearReadBacks read_backs(device(), allocator(), stream(), [](auto, auto) {});
    nvn_texture texture;
    for (std::size_t i = 0; i < LinearReadBacks::per_slot; ++i)
        ASSERT_NE(read_backs.add({&texture, 0, 1, 1, 4, 4}, 4), VK_NULL_HANDLE) << i;
    // The caller has to be ready for a null buffer.
    EXPECT_EQ(read_backs.add({&texture, 0, 1, 1, 4, 4}, 4), VK_NULL_HANDLE);
    stream().submit();
    stream().wait_all();
}

}  // namespace
}  // namespace ks::gfx::vk
