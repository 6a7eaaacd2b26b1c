/*
 * Exercises the allocator directly on a one-megabyte buffer. A long random run compares each
 * block's bytes with a model and has the allocator check its own structure after every step. The
 * other tests cover impossible requests, pointers that are not blocks, overwritten bookkeeping,
 * and several threads that reach one allocator through AllocatorTable while entries are added and
 * removed.
 */
#include "memory/standard_allocator.h"

#include <gmock/gmock.h>

#include <map>
#include <random>
#include <thread>

#include "base/bytes.h"
#include "memory/allocator_table.h"

namespace ks::memory {
namespace {

using Address = StandardAllocator::Address;
using Damage = StandardAllocator::Damage;

class Allocator : public testing::Test {
protected:
    static std::span<std::uint8_t> bytes_at(Address pointer, std::size_t size) {
        return {core::guest_pointer<std::uint8_t>(pointer), size};
    }

    // The region begins at buffer[1], so its start is deliberately misaligned and the allocator
    // has to align for itself. buffer must be declared before allocator, whose initialiser takes
    // its address.
    Bytes buffer = Bytes(1 << 20);
    StandardAllocator allocator =
        StandardAllocator::over(core::guest_address(&buffer[1]), buffer.size() - 1).value();
};

// The model is a map of what each block was filled with: any overlap shows in the contents.
TEST_F(Allocator, KeepsEveryBlockIntactUnderRandomUse) {
    std::mt19937 random(1);
    std::map<Address, Bytes> model;
    const auto fill = [&](Address pointer, std::size_t size) {
        const Bytes& contents = model[pointer] = Bytes(size, random());
        std::ranges::copy(contents, bytes_at(pointer, size).begin());
    };
    int refusals = 0;
    for (int step = 0; step < 6000; ++step) {
        // One size in eight may reach 39,999 bytes, the rest stay below 300, and three steps in
        // five allocate. The region therefore fills up, which the refusals counter confirms at the
        // end.
        const std::size_t size = random() % (random() % 8 == 0 ? 40'000 : 300);
        if (model.empty() || random() % 5 < 3) {
            const std::size_t alignment = 1 << random() % 13;
            const Address pointer = allocator.allocate(size, alignment);
            // Alignments run from 1 to 4096, but a block gets at least 16. A refusal returns 0,
            // which passes this test too.
            ASSERT_EQ(pointer % std::max<std::size_t>(alignment, 16), 0u);
            pointer != 0 ? fill(pointer, size) : void(++refusals);
        } else {
            const auto block = model.extract(std::next(model.begin(), random() % model.size()));
            const Bytes& contents = block.mapped();
            ASSERT_TRUE(allocator.is_live(block.key()));
            // ranges::equal also compares lengths, so size_of must give the size that was asked
            // for, not a rounded one.
            ASSERT_TRUE(std::ranges::equal(bytes_at(block.key(), allocator.size_of(block.key())),
                                           contents));
            // Odd steps reallocate. A result of 0, like an even step, leads to the branch that
            // frees the block. The kept prefix is compared before fill overwrites it.
            if (const Address moved = step % 2 ? allocator.reallocate(block.key(), size) : 0) {
                const std::size_t kept = std::min(size, contents.size());
                ASSERT_TRUE(
                    std::ranges::equal(bytes_at(moved, kept), std::span(contents).first(kept)));
                fill(moved, size);
            } else {
                allocator.free(block.key());
            }
            // This holds after a reallocation as well, so a successful one must return a different
            // address even when the block shrinks.
            ASSERT_FALSE(allocator.is_live(block.key()));
        }
        ASSERT_EQ(allocator.check(model.size()), Damage::none) << "step " << step;
    }
    EXPECT_GT(refusals, 0) << "the region never filled up";

    for (const auto& [pointer, contents] : model)
        allocator.free(pointer);
    EXPECT_EQ(allocator.used(), 0u);
    // With everything freed, the space has merged into one piece again, and all but 112 bytes of
    // the region can be had at once.
    EXPECT_EQ(allocator.allocatable_size(), allocator.region_size() - 112);
}

TEST_F(Allocator, RefusesWhatCannotBeHad) {
    const std::uint64_t room = allocator.allocatable_size();
    // 24 is not a power of two; -1 and -100 become sizes just below 2^64, where adding or rounding
    // up would wrap round to a small number.
    for (const auto [size, alignment] : {std::pair<std::uint64_t, std::uint64_t>(8, 24),
                                         {room + 1, 16},
                                         {-1, 16},
                                         {-100, 16},
                                         {1ULL << 63, 1ULL << 63}})
        EXPECT_EQ(allocator.allocate(size, alignment), 0u) << size << ", " << alignment;
    EXPECT_NE(allocator.allocate(room), 0u);
    EXPECT_EQ(allocator.allocatable_size(), 0u);

    EXPECT_FALSE(StandardAllocator::over(0, 4096));
    EXPECT_FALSE(StandardAllocator::over(allocator.region(), 128));
    // The size -16 wraps as well: a region that long would run past the end of the address space.
    EXPECT_FALSE(StandardAllocator::over(allocator.region(), -16));
}

TEST_F(Allocator, SeesThroughForeignPointersAndOverruns) {
    const Address pointer = allocator.allocate(0);
    EXPECT_EQ(allocator.size_of(pointer), 0u);
    for (const Address foreign :
         {Address{0}, allocator.region(), pointer + 1, pointer + 16, ~Address{0}})
        EXPECT_FALSE(allocator.is_live(foreign));
    // check is told how many blocks should be live; one is, so a claim of two shows as wrong
    // totals.
    EXPECT_EQ(allocator.check(2), Damage::wrong_totals);

    // The block has size 0, so all 32 bytes land beyond it, on the allocator's own data.
    std::ranges::fill(bytes_at(pointer, 32), 0xFF);
    EXPECT_FALSE(allocator.is_live(pointer));
    EXPECT_EQ(allocator.check(1), Damage::bad_tag);
}

TEST_F(Allocator, IsSharedSafelyThroughTheTableWhileOthersComeAndGo) {
    const auto table = std::make_unique<AllocatorTable>();
    ASSERT_TRUE(table->add(1, allocator));
    std::vector<std::jthread> users;
    for (int i = 0; i < 3; ++i) {
        users.emplace_back([&] {
            for (int round = 0; round < 2000; ++round) {
                const Address pointer = table->find(1).value()->allocate(round);
                table->find(1).value()->free(pointer);
            }
        });
    }
    // Object 1 stays in the table while the threads use it. Objects 2 to capacity fill the rest,
    // so 1000 is refused until 2 is removed, whereas adding 2 again needs no new place.
    for (Address object = 2; object <= AllocatorTable::capacity; ++object)
        EXPECT_TRUE(table->add(object, allocator));
    EXPECT_FALSE(table->add(1000, allocator));
    EXPECT_TRUE(table->add(2, allocator));
    table->remove(2);
    EXPECT_FALSE(table->find(2));
    EXPECT_TRUE(table->add(1000, allocator));

    // Clearing the vector joins the threads, so that check sees a settled allocator with no blocks
    // out.
    users.clear();
    EXPECT_EQ(table->find(1).value()->check(0), Damage::none);
}

}  // namespace
}  // namespace ks::memory
