// Lifted code cannot return twice from a call. The game's one use of setjmp protects a single
// call, so the host makes that call itself and then lets the game skip it.
#include "libc/jumps.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <mutex>
#include <optional>
#include <vector>

#include "core/abort_report.h"
#include "core/dispatch.h"
#include "libc/libc.h"

namespace ks::libc {
namespace {

constexpr std::uint64_t guest_jmp_tag = 0x004A4D5052454330;

using CallSite = std::array<std::uint32_t, 4>;
constexpr CallSite protected_call = {
    0x35000080,  // cbnz w0, past the call
    0xAA1303E0,  // mov x0, x19
    0xAA1503E1,  // mov x1, x21
    0xD63F0280,  // blr x20
};

// The start of the guest's jmp_buf.
struct JumpBuffer {
    std::uint64_t tag;  // while the setjmp that filled it is active
    std::jmp_buf* host_frame;
};

// The setjmp calls that are running now. They are kept here and not in their handlers' frames,
// which an exception or an outer longjmp drops without running destructors.
class ActiveJumps {
public:
    void begin(const Ctx& c, JumpBuffer& buffer) {
        const std::scoped_lock lock(mutex_);
        jumps_.push_back({&c, c.x[core::stack_pointer], &buffer});
    }

    void end(const JumpBuffer& buffer) {
        const std::scoped_lock lock(mutex_);
        std::erase_if(jumps_, [&](const Jump& jump) { return jump.buffer == &buffer; });
    }

    // Stacks grow downwards: the setjmp calls of `c` below `stack_pointer` (or at it, when asked)
    // have lost their host frames.
    void abandon_below(const Ctx& c, core::GuestAddress stack_pointer, bool including) {
        const std::scoped_lock lock(mutex_);
        std::erase_if(jumps_, [&](const Jump& jump) {
            if (jump.context != &c || jump.stack_pointer > stack_pointer ||
                (jump.stack_pointer == stack_pointer && !including))
                return false;
            jump.buffer->tag = 0;
            return true;
        });
    }

    // The stack pointer of the setjmp that filled an active buffer.
    std::optional<core::GuestAddress> stack_pointer_of(const JumpBuffer& buffer) {
        const std::scoped_lock lock(mutex_);
        const auto jump = std::ranges::find(jumps_, &buffer, &Jump::buffer);
        return jump != jumps_.end() ? std::optional(jump->stack_pointer) : std::nullopt;
    }

private:
    struct Jump {
        const Ctx* context;
        core::GuestAddress stack_pointer;
        JumpBuffer* buffer;
    };

    std::mutex mutex_;
    std::vector<Jump> jumps_;
};

ActiveJumps& active_jumps() {
    [[clang::no_destroy]] static ActiveJumps jumps;
    return jumps;
}

void restore_preserved(Ctx& c, const Ctx& saved) {
    constexpr std::size_t first_integer = 19, first_vector = 8, last_vector = 15;
    std::copy(saved.x + first_integer, std::end(saved.x), c.x + first_integer);
    for (std::size_t i = first_vector; i <= last_vector; ++i)
        c.v[i] = {.d = {saved.v[i].d[0], 0}};
    c.fn = saved.fn;
    c.host_name = saved.host_name;
    c.host_caller = saved.host_caller;
}

void make_protected_call(Ctx& c) {
    c.x[0] = c.x[19];
    c.x[1] = c.x[21];
    c.x[core::link_register] += sizeof(CallSite);
    c.host_name = nullptr;
    core::call_indirect(&c, c.x[20]);
}

int set_jump(Ctx& c, JumpBuffer& buffer) {
    if (load<CallSite>(core::guest_pointer(c.x[core::link_register])) != protected_call) {
        core::guest_abort_report(c,
                                 "setjmp: call site is not the `cbnz w0; mov x0,x19; mov x1,x21; "
                                 "blr x20` pattern this port can run");
    }
    const Ctx saved = c;
    std::jmp_buf frame;
    buffer = {.tag = guest_jmp_tag, .host_frame = &frame};
    active_jumps().begin(c, buffer);
    if (setjmp(frame) == 0)
        make_protected_call(c);
    active_jumps().end(buffer);
    restore_preserved(c, saved);
    buffer.tag = 0;
    return 1;
}

void long_jump(Ctx& c, const JumpBuffer* buffer) {
    const auto stack_pointer = buffer && buffer->tag == guest_jmp_tag
                                   ? active_jumps().stack_pointer_of(*buffer)
                                   : std::nullopt;
    if (!stack_pointer) {
        core::guest_abort_report(
            c, "longjmp: jmp_buf %llx was not filled by a setjmp that is still active",
            core::guest_address(buffer));
    }
    active_jumps().abandon_below(c, *stack_pointer, false);
    std::longjmp(*buffer->host_frame, 1);
}

constexpr core::host_handler_entry handlers[] = {
    {"setjmp", core::handler<set_jump>},
    {"longjmp", core::handler<long_jump>},
};

}  // namespace

void abandon_unwound_jumps(const Ctx& c) {
    active_jumps().abandon_below(c, c.x[core::stack_pointer], true);
}

core::HandlerTable jump_handlers() { return handlers; }

}  // namespace ks::libc
