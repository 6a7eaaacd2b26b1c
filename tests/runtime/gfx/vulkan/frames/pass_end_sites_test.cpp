/*
 * Checks the table that counts from which code addresses render passes are ended, first by itself
 * with made-up addresses and then through a command stream. There a listener plays the owner of
 * the pass: the stream asks it to end the pass, and it answers with pass_ended only if one was
 * open.
 */
#include "gfx/vulkan/frames/pass_end_sites.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gfx/vulkan/frames/command_stream.h"
#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

// Leaves addresses unchanged, so the expected text can be built from the very numbers that were
// counted.
std::uintptr_t as_given(std::uintptr_t address) { return address; }

TEST(PassEndSites, ReportsTheBusiestPlacesFirstAndCountsNoNewPlaceInAFullTable) {
    PassEndSites sites;
    // Place n is counted n times, for example 0x1003 three times. No two counts are equal, so the
    // order of the report is fixed.
    for (std::uintptr_t site = 1; site <= PassEndSites::size; ++site)
        for (std::uintptr_t n = 0; n < site; ++n)
            sites.count(0x1000 + site);
    sites.count(0x9999);  // the table is full: not counted
    for (int n = 0; n < 100; ++n)
        sites.count(0x9999);
    // A place already in the table still counts when it is full; its four passes keep it below the
    // sixteen places that are listed.
    sites.count(0x1000 + 3);
    const std::string report = sites.report(as_given);
    std::string expected;
    for (std::uintptr_t site = PassEndSites::size; site > PassEndSites::size - 16; --site)
        expected += "nvn_vk_passwhy: TEST: " + std::to_string(site) + " passes ended from +0x" +
                    fmt::format("{:x}", 0x1000 + site) + "\n";
    EXPECT_EQ(report, expected);
    EXPECT_EQ(sites.report(as_given), "") << "the report empties the table";
}

// Ends the pass it pretends to have open, as the pass owner does.
class OpenPass final : public FrameListener {
public:
    // Registers itself by reference, so it must be destroyed before the stream; the tests declare
    // it after the stream for that.
    explicit OpenPass(CommandStream& stream) : stream_(stream) { stream_.add_listener(*this); }
    ~OpenPass() override { stream_.remove_listener(*this); }
    void end_pass(VkCommandBuffer) override {
        // Clears the flag before telling the stream, so one open pass is reported once however
        // often end_pass is called.
        if (std::exchange(open, false))
            stream_.pass_ended();
    }
    bool open = false;

private:
    CommandStream& stream_;
};

using PassEnds = test::VulkanTest;

TEST_F(PassEnds, EachPlaceThatEndsAnOpenPassIsCountedApart) {
    CommandStream stream(device(), {.pass_why = true});
    OpenPass pass(stream);
    for (int n = 0; n < 3; ++n) {
        pass.open = true;
        // The loop comes back to this same call each time, so its three passes add up under one
        // address.
        stream.outside_pass();
        stream.outside_pass();  // no pass open: not counted
    }
    pass.open = true;
    // Submitting ends an open pass as well, from a different address, which gives the second line
    // with a count of 1.
    stream.submit();
    const std::string report = stream.pass_end_report();
    EXPECT_TRUE(report.starts_with("nvn_vk_passwhy: TEST: 3 passes ended from +0x")) << report;
    EXPECT_NE(report.find("\nnvn_vk_passwhy: TEST: 1 passes ended from +0x"), std::string::npos)
        << report;
    // Without the switch the stream counts nothing.
    CommandStream quiet(device(), {});
    OpenPass other(quiet);
    other.open = true;
    quiet.outside_pass();
    EXPECT_EQ(quiet.pass_end_report(), "");
    quiet.submit();
}

}  // namespace
}  // namespace ks::gfx::vk
