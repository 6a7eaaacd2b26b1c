/*
 * Drives a command stream on a Vulkan device and checks the serials, slots, listeners, deferred
 * releases and fence waits around its submissions. Most tests open a slot, submit it, wait in one
 * of several ways and then read what the stream reports as done. A FenceAnswer replaces the
 * driver's fence result for as long as it lives, so timeouts and failures can be tried at will,
 * and the waits that end the process run in death tests. The last test makes its own device and
 * log, because it provokes a validation message on purpose.
 */
#include "gfx/vulkan/frames/command_stream.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gfx/vulkan/device/failures.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

using Frames = test::VulkanTest;

constexpr VkBufferUsageFlags transfers =
    VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;

TEST_F(Frames, SerialsCountSubmissionsAndTheDoneSerialFollowsInOrder) {
    CommandStream stream(device(), {});
    EXPECT_EQ(stream.submit(), 0u);  // nothing recorded, no semaphore: nothing submitted
    // Nothing recorded, but a semaphore to signal: an empty command buffer goes.
    const VkSemaphoreCreateInfo info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore signal = VK_NULL_HANDLE;
    ASSERT_EQ(device().calls().vkCreateSemaphore(device().handle(), &info, nullptr, &signal),
              VK_SUCCESS);
    // Serial 1 here shows that the empty submit above used up no number.
    EXPECT_EQ(stream.submit(VK_NULL_HANDLE, signal), 1u);
    EXPECT_FALSE(stream.is_recording());
    std::vector<int> slots;
    for (std::uint64_t expected = 2; expected <= 4; ++expected) {
        stream.recording();
        slots.push_back(stream.current_slot());
        EXPECT_EQ(stream.submit(), expected);
    }
    EXPECT_NE(slots[0], slots[1]);
    // Waiting for the newest waits for the older ones first.
    stream.wait_slot(slots[2]);
    // The semaphore submission took serial 1 and the loop took 2, 3 and 4, so waiting for the
    // loop's last slot alone brings the done serial to 4.
    EXPECT_EQ(stream.done_serial(), 4u);
    EXPECT_FALSE(stream.is_pending(1));
    EXPECT_EQ(stream.counters().submissions, 4u);
    // Vulkan forbids destroying a semaphore while a submitted batch still refers to it; serial 1,
    // which signals it, is known done by now.
    device().calls().vkDestroySemaphore(device().handle(), signal, nullptr);
}

// Every wait for all GPU work lets what the GPU copied land, also when nothing new was done, and
// only then tells the pollers of the serials it saw done; a slot waited for alone tells them at
// once.
TEST_F(Frames, EveryWaitForEverythingLandsTheCopies) {
    // Writes both callbacks into one list, so a single comparison checks their order as well as
    // their number.
    struct Events final : FrameListener {
        std::vector<std::string> seen;
        void all_waited() override { seen.push_back("landed"); }
        void done_serial_grew(std::uint64_t done) override {
            seen.push_back("woken at " + std::to_string(done));
        }
    } events;
    CommandStream stream(device(), {});
    stream.add_listener(events);
    stream.recording();
    // The open slot has not been submitted yet, so this wait also submits it as serial 1. The
    // second wait finds nothing new and adds only "landed".
    stream.wait_all();
    stream.wait_all();
    stream.recording();
    stream.submit();
    stream.wait_slot(stream.current_slot());
    stream.remove_listener(events);
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"landed", "woken at 1", "landed", "woken at 2"}));
}

TEST_F(Frames, SlotsAreReusedAfterEightSubmissions) {
    CommandStream stream(device(), {});
    std::uint64_t serial = 0;
    // Three rounds of eight slots make 24 submissions. The slot that takes serial 24 last carried
    // serial 16, which is where the lower bound of 16 below comes from.
    for (int i = 0; i < 3 * CommandStream::slot_count; ++i) {
        stream.recording();
        serial = stream.submit();
    }
    EXPECT_EQ(serial, 24u);
    EXPECT_GE(stream.done_serial(), 16u);  // each reuse waited for the slot's last submission
    stream.wait_all();
    EXPECT_EQ(stream.done_serial(), 24u);
}

TEST_F(Frames, RetiredThingsGoOnceTheGpuIsDoneWithThem) {
    CommandStream stream(device(), {});
    bool released = false;
    stream.recording();
    // The callback belongs to the slot open now, so it may run only after serial 1 is known done.
    // Submitting alone does not make that known; the wait further down does.
    stream.retire([&] { released = true; });
    stream.submit();
    stream.recording();  // a slot opens and destroys what is known done: nothing yet
    EXPECT_FALSE(released);
    stream.submit();
    stream.wait_all();
    stream.recording();
    EXPECT_TRUE(released);
    stream.submit();
}

TEST_F(Frames, ALongDestructionOfManyRetiredImagesIsReported) {
    CommandStream stream(device(), {});
    stream.note_frame(7);
    // Retires all callbacks in one slot and captures standard output only around the wait, so the
    // returned text is what releasing them printed.
    const auto retire = [&](int count, std::chrono::microseconds each) {
        stream.recording();
        for (int i = 0; i < count; ++i)
            stream.retire([each] { std::this_thread::sleep_for(each); });
        stream.submit();
        testing::internal::CaptureStdout();
        stream.wait_all();
        return testing::internal::GetCapturedStdout();
    };
    // Fifty slow ones make a line; fewer, or fifty quick ones, none.
    EXPECT_EQ(retire(49, std::chrono::microseconds(400)), "");
    EXPECT_EQ(retire(50, std::chrono::microseconds(0)), "");
    // At least 50 x 300 us = 15 ms of sleeping. The silent first call slept longer, at least 49 x
    // 400 us = 19.6 ms, so there it was the number and not the time that kept the line away.
    const std::string line = retire(50, std::chrono::microseconds(300));
    EXPECT_TRUE(line.starts_with("nvn_vk_tex: frame 7: 50 images destroyed in ")) << line;
    EXPECT_TRUE(line.ends_with(" ms\n")) << line;
    // 49 + 50 + 50 = 149: releases count whether or not they made a line.
    EXPECT_EQ(stream.counters().retired_destroyed, 149u);
}

using test::FenceAnswer;

TEST_F(Frames, AWaitForASerialTellsATimeoutFromAFailureAndEndsNothing) {
    CommandStream stream(device(), {});
    stream.recording();
    const std::uint64_t serial = stream.submit();
    using enum CommandStream::FenceWait;
    for (const auto& [answer, outcome] :
         {std::pair{VK_TIMEOUT, timed_out}, std::pair{VK_ERROR_DEVICE_LOST, failed},
          std::pair{VK_ERROR_OUT_OF_HOST_MEMORY, failed}}) {
        // Lives for one turn of the loop, so each answer is gone before the next is set, and none
        // is left when the wait after the loop asks the real fence.
        const FenceAnswer driver(device(), answer);
        EXPECT_EQ(stream.try_wait_serial(serial, std::chrono::seconds(1)), outcome)
            << result_name(answer);
        EXPECT_TRUE(stream.is_pending(serial)) << "a wait that did not succeed collects nothing";
    }
    // The same serial can be waited for again after a timeout or a failure, and only this wait,
    // which succeeds, moves the done serial.
    EXPECT_EQ(stream.try_wait_serial(serial, std::chrono::seconds(20)), done);
    EXPECT_EQ(stream.done_serial(), serial);
    EXPECT_EQ(stream.try_wait_serial(serial + 5, {}), done) << "a serial not pending is done";
}

TEST_F(Frames, AFailedWaitOfTheRenderersOwnEndsTheHostAsTheSlotWaitDoes) {
    // In this style the child process runs the test binary anew up to the death statement, rather
    // than going on from a bare fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CommandStream stream(device(), {});
    stream.recording();
    const std::uint64_t serial = stream.submit();
    // Declared after the stream and therefore destroyed before it, so the stream is torn down with
    // the driver's own answers back in force.
    const FenceAnswer driver(device(), VK_ERROR_DEVICE_LOST);
    // EXPECT_EXIT matches its pattern against standard error only; the dup2 at the start of each
    // statement sends standard output there too, so text printed to either one is seen.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            stream.wait_serial(serial, std::chrono::seconds(1));
        },
        ::testing::ExitedWithCode(6),
        "the wait for a submitted command buffer ended with VK_ERROR_DEVICE_LOST \\(no 20 s "
        "passed\\)");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            const FenceAnswer stuck(device(), VK_TIMEOUT);
            stream.wait_slot(stream.current_slot());
        },
        ::testing::ExitedWithCode(6),
        "a submitted command buffer did not finish within 20 s \\(VK_TIMEOUT\\): the GPU is "
        "stuck");
    // The GPU's failure report comes first, for a timeout too (its checkpoints say where).
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            set_gpu_failure_report([](VkResult result) {
                std::printf("report for %s\n", result_name(result).c_str());
                // The C library may still hold the printed text in its buffer; flushing puts it
                // ahead of the message that follows and keeps it whichever way the process exits.
                std::fflush(stdout);
            });
            const FenceAnswer stuck(device(), VK_TIMEOUT);
            stream.wait_slot(stream.current_slot());
        },
        ::testing::ExitedWithCode(6), "report for VK_TIMEOUT\n.*did not finish within 20 s");
}

TEST_F(Frames, UploadsRunBeforeTheSlotsOwnCommands) {
    test::HostBuffer source(device(), 1024, transfers);
    test::HostBuffer target(device(), 1024, transfers);
    CommandStream stream(device(), {});
    const DeviceCalls& vk = device().calls();
    // No barrier is recorded here between this fill and the copy that reads its result, so the
    // stream itself has to order the uploads before the slot's commands.
    vk.vkCmdFillBuffer(stream.uploads(), source.handle(), 0, 1024, 0x5eedf00d);
    const VkBufferCopy copy{0, 0, 1024};
    vk.vkCmdCopyBuffer(stream.outside_pass(), source.handle(), target.handle(), 1, &copy);
    // Makes the copied bytes visible to the processor, which reads them below; waiting for the
    // fence alone does not promise that.
    stream.barrier_to_host();
    stream.wait_all();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(target.words()[i], 0x5eedf00du) << i;
}

TEST(FrameHarness, SynchronizationValidationSeesAHazard) {
    // Two writes of one buffer with no barrier between them: the layer must report it, or the
    // tests above prove nothing about barriers.
    ValidationLog log;
    HeadlessSurface surface({64, 64});
    const auto device = Device::create(test::validated_settings(), surface, log);
    {
        // The inner scope destroys the stream and then the buffer before the log is read, while
        // the device is still alive.
        test::HostBuffer buffer(*device, 256, transfers);
        CommandStream stream(*device, {});
        const DeviceCalls& vk = device->calls();
        vk.vkCmdFillBuffer(stream.recording(), buffer.handle(), 0, 256, 1);
        vk.vkCmdFillBuffer(stream.recording(), buffer.handle(), 0, 256, 2);
        stream.wait_all();
    }
    const auto summary = log.summary();
    // Stops the test on an empty summary, since the next check reads its first element.
    ASSERT_FALSE(summary.empty());
    EXPECT_NE(summary[0].id.find("SYNC-HAZARD-WRITE-AFTER-WRITE"), std::string::npos)
        << summary[0].id;
}

}  // namespace
}  // namespace ks::gfx::vk
