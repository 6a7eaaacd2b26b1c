// A watch is armed once in a process, so each case runs in one of its own.
#include "diagnostics/watchpoints.h"

#include <gmock/gmock.h>
#include <sys/syscall.h>

#include <csignal>
#include <thread>

#include "base/text.h"
#include "core/trace.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::diagnostics {
namespace {

using core::guest_address;
using core::string_printf;
using testing::HasSubstr;

// Keeps the part of each hit line before "  accessed at", which holds the watched address and its
// value. What follows depends on the code that made the access and cannot be compared.
std::vector<std::string> hits_in(const std::string& console) {
    std::vector<std::string> hits;
    for (const std::string_view line : split_lines(console)) {
        if (const std::size_t end = line.find("  accessed at"); end != line.npos)
            hits.emplace_back(line.substr(0, end));
    }
    return hits;
}

// Containers and virtual machines may have no breakpoints. There the host must say so, and the
// test sends the signal with which the kernel tells of a hit.
class Breakpoints {
public:
    // The arming output is captured to learn whether breakpoints were refused, then written out
    // again so that the enclosing test still finds it in its own console text.
    explicit Breakpoints(const std::function<void()>& arm) {
        const std::string console = test::console_of(arm);
        missing_ = console.contains(" 0 threads\nwatch: no hardware breakpoints: ");
        core::console_write(console);
    }

    // Does nothing where real breakpoints exist. Otherwise it must be called right after the
    // access and on the same thread: the signal goes to the calling thread, and the value reported
    // has to be the one just written. The kernel accepts a signal code of its own kind only from a
    // process that signals itself.
    void must_have_hit(const volatile void* address) const {
        constexpr int trap_of_perf_event = 6;
        siginfo_t info{.si_signo = SIGTRAP, .si_code = trap_of_perf_event};
        info.si_addr = const_cast<void*>(address);
        if (missing_)
            syscall(SYS_rt_tgsigqueueinfo, getpid(), gettid(), SIGTRAP, &info);
    }

private:
    bool missing_;
};

// Both numbers are hexadecimal, so the write of 255 is expected as ff.
std::string hit(const volatile void* address, int value) {
    return string_printf("watch: [%llx] = %llx", guest_address(address), value);
}

TEST(Watchpoints, ReportTheFirst400WritesOfAnyThread) {
    static volatile std::uint32_t heap[8];
    // The offset is hexadecimal: 0x10 is 16 bytes, which is heap[4], and the length covers that
    // element alone.
    const test::ScopedEnv watch("VANTORS_WATCH", "10,4");
    const test::Ending ending = test::ending_of([] {
        const Breakpoints breakpoints([] { watch_configure(guest_address(heap)); });
        // A watch is armed already, so this request must leave no trace. The next line reads the
        // watched element and writes its neighbour, and neither may count as a hit.
        watch_arm_address(guest_address(&heap[5]), 4);
        heap[5] = heap[4];
        // The thread starts after the watch was armed and must be covered as well. The temporary
        // jthread joins at the end of the statement, so the 500 writes are done before the process
        // ends.
        std::jthread([&] {
            for (int i = 1; i <= 500; ++i) {
                heap[4] = i;
                breakpoints.must_have_hit(&heap[4]);
            }
        });
    });
    EXPECT_THAT(ending.console, HasSubstr("(10,4), 4 bytes, "));
    std::vector<std::string> expected;
    for (int i = 1; i <= 400; ++i)
        expected.push_back(hit(&heap[4], i));
    EXPECT_EQ(hits_in(ending.console), expected);
    EXPECT_EQ(ending.console.find("set at run time"), std::string::npos);
}

TEST(Watchpoints, APatternWatchesReadsOfFourMatches) {
    static volatile float heap[] = {1, 2, 1, 2, 0, 1, 2, 1, 2, 1, 2, 1, 2};
    const test::Ending ending = test::ending_of([] {
        watch_set_heap_range(guest_address(heap), sizeof heap);
        // The pair 1, 2 starts at indices 0, 2, 5, 7, 9 and 11, which makes 6 places; index 5 is
        // the one shown as heap + 14, since 20 bytes are 0x14. The first match is passed over and
        // the next four are watched one element in, at 3, 6, 8 and 10.
        const Breakpoints breakpoints([] { watch_find_pattern({{1, 2}}, 1, 1); });
        // The unary plus makes each volatile element really be read, once and in order, so the
        // hits come in the order expected below.
        for (const volatile float& value : heap)
            static_cast<void>(+value);
        for (const int i : {3, 6, 8, 10})
            breakpoints.must_have_hit(&heap[i]);
    });
    EXPECT_THAT(ending.console, HasSubstr("(heap + 14)\n"));
    EXPECT_THAT(ending.console, HasSubstr("pattern of 2 floats: 6 places\n"));
    EXPECT_THAT(ending.console,
                HasSubstr(string_printf("armed on [%llx] (reads", guest_address(&heap[3]))));
    EXPECT_THAT(hits_in(ending.console), testing::ElementsAre(hit(&heap[3], 0), hit(&heap[6], 0),
                                                              hit(&heap[8], 0), hit(&heap[10], 0)));
}

}  // namespace
}  // namespace ks::diagnostics
