/*
 * Walks a shader's code from the entry word along each path it can take, and records which words
 * run, which start a block, where jumps lead and which of them go backwards. A list of pending
 * paths drives it: each path runs word by word until an unconditional jump, an exit or a word seen
 * before, and each jump on the way queues its target. The targets of SYNC, BRK and CONT come from
 * a simulated stack that is carried along with the path, so pushes must be followed in program
 * order. Code that can't be expressed ends the scan with a refusal.
 */
#include <optional>
#include <utility>

#include "gfx/shader/decode/fields.h"
#include "gfx/shader/flow/control_flow.h"

namespace ks::gfx::shader {
namespace {

constexpr unsigned deepest_stack = 16;
constexpr unsigned jump_table_bank = 1;

// With such a test the jump has no effect on the flow: no target is recorded or queued, and the
// path goes on with the next word.
bool never_jumps(Instruction jump) {
    return jump[field::flow_test] == 0 || jump[field::flow_test] == 28;
}

// A jump under a predicate or a flow test may not be taken, so the path then has to go on behind
// it as well as at its target.
bool ends_path(Instruction instruction) {
    switch (instruction.op()) {
    case Op::bra:
    case Op::brx:
    case Op::sync:
    case Op::brk:
    case Op::cont:
    case Op::exit:
        return instruction.always_runs() && instruction[field::flow_test] == field::always_test;
    default: return false;
    }
}

// The LDC that reads the jump table, and how many entries can be reached through the bounded
// index.
struct JumpTable {
    Instruction load;
    std::uint32_t entries;
};

// The compiler's pattern is IMNMX to bound the index, SHL to scale it, LDC to load the entry.
std::optional<JumpTable> find_jump_table(const Program& program, std::uint32_t jump) {
    // Searches backwards from `user` for the instruction that writes the register which `user`
    // reads as its operand a.
    const auto source_of = [&](std::uint32_t user, Op op, Form form) {
        return program.find_before(user, [&](Instruction i) {
            return i.op() == op && i.form() == form && i[field::dest] == program[user][field::a] &&
                   (op != Op::ldc || i[field::access_size] == field::b32);
        });
    };
    const std::uint32_t load = source_of(jump, Op::ldc, Form::reg);
    const std::uint32_t scale = source_of(load, Op::shl, Form::imm);
    // Only this last result is compared with 0. A miss earlier in the chain carries through to it,
    // as nothing lies before word 0.
    const std::uint32_t bound = source_of(scale, Op::imnmx, Form::imm);
    if (bound == 0 || program[bound].integer_immediate() < 0)
        return std::nullopt;
    // The bound is the highest index, not the count: an index held to 3 can pick entries 0 to 3,
    // which makes 4.
    return JumpTable{program[load], program[bound].integer_immediate() + 1u};
}

class Scanner {
public:
    explicit Scanner(const Program& program) : program_(program) {
        flow_.words.resize(program.size());
    }

    // Moves the result out, so a scanner can run once. The first refusal on a path drops
    // everything found so far.
    Refusable<ControlFlow> run() && {
        flow_.words[entry_word].label = true;
        pending_.push_back({entry_word, empty_stack});
        while (!pending_.empty()) {
            const Path path = pending_.back();
            pending_.pop_back();
            if (auto followed = follow(path); !followed)
                return std::unexpected(std::move(followed).error());
        }
        return std::move(flow_);
    }

private:
    // The hardware keeps a stack of the places where SYNC, BRK and CONT go on. Paths share their
    // entries, and a stack is the index of its top one.
    using Stack = std::size_t;
    // Index 0 is the sentinel that tokens_ starts with. It has depth 0, and reaching it means that
    // no token is left.
    static constexpr Stack empty_stack = 0;

    // One entry of the stack, linked to the one below it. Tokens are appended and not changed or
    // removed afterwards, so paths that part after an SSY can hold the same index, and a push on
    // one leaves the other's stack as it was.
    struct Token {
        Op pushed_by = Op::nop;
        std::uint32_t target = 0;
        Stack below = empty_stack;
        unsigned depth = 0;
    };

    struct Path {
        std::uint32_t word;
        Stack stack;
    };

    // Each word is stepped through once, with the stack of whichever path gets there first; a
    // later path stops at that word.
    Refusable<> follow(Path path) {
        for (; path.word < program_.size(); path.word = instruction_from(path.word + 1)) {
            if (std::exchange(flow_.words[path.word].reached, true))
                break;
            const Instruction instruction = program_[path.word];
            // The word still counts as reached, but it has no effect on the stack and adds no
            // jump.
            if (instruction.never_runs())
                continue;
            if (auto stepped = step(instruction, path); !stepped)
                return stepped;
            if (ends_path(instruction))
                break;
        }
        return {};
    }

    // The path is passed by reference because a push changes the stack for the words that follow.
    // The jumps take a copy, so when one is conditional, the path that falls through keeps its
    // tokens.
    Refusable<> step(Instruction i, Path& path) {
        switch (i.op()) {
        case Op::ssy:
        case Op::pbk:
        case Op::pcnt:
        case Op::pexit: return push(i, path);
        case Op::sync: return pop(i, path, Op::ssy);
        case Op::brk: return pop(i, path, Op::pbk);
        case Op::cont: return pop(i, path, Op::pcnt);
        case Op::bra: return branch(i, path);
        case Op::brx: return branch_through_table(i, path);
        case Op::bar: split_at_barrier(path.word); return {};
        case Op::subroutine: return refuse(i.name(), "subroutine / absolute jump {}", i.name());
        default: return {};
        }
    }

    Refusable<> push(Instruction i, Path& path) {
        if (i.has(field::jump_through_cbuf))
            return refuse(i.name(), "{} through a constant buffer", i.name());
        const unsigned depth = tokens_[path.stack].depth;
        // The sixteenth token is still accepted and the seventeenth refused. This also bounds the
        // walk down the stack in pop.
        if (depth == deepest_stack)
            return refuse("flow stack", "flow stack deeper than {}", deepest_stack);
        // The target is not checked here but in pop, when a jump uses it.
        tokens_.push_back({i.op(), program_.jump_target(path.word), path.stack, depth + 1});
        path.stack = tokens_.size() - 1;
        return {};
    }

    Refusable<> pop(Instruction i, Path path, Op pushed_by) {
        // Tokens of other kinds on top are discarded. With PBK below SSY, a BRK passes over the
        // SSY token and takes that of the PBK. PEXIT tokens are matched by no instruction here, so
        // they are just passed over.
        while (path.stack != empty_stack && tokens_[path.stack].pushed_by != pushed_by)
            path.stack = tokens_[path.stack].below;
        if (path.stack == empty_stack)
            return refuse(i.name(), "{} with no matching token at word {}", i.name(), path.word);
        if (never_jumps(i))
            return {};
        const Token token = tokens_[path.stack];
        if (token.target >= program_.size())
            return refuse(i.name(), "target outside the code");
        // The jump goes on with what lay below the token, which is thereby used up on that path.
        add_jump(path.word, {token.target, token.below});
        return {};
    }

    Refusable<> branch(Instruction i, Path path) {
        if (i.has(field::jump_through_cbuf))
            return refuse("BRA.CC", "branch through a constant buffer");
        if (never_jumps(i))
            return {};
        const std::uint32_t target = program_.jump_target(path.word);
        if (target >= program_.size())
            return refuse("BRA", "branch target {} outside the code", target);
        add_jump(path.word, {target, path.stack});
        return {};
    }

    Refusable<> branch_through_table(Instruction i, Path path) {
        // The index is known only at run time, so every entry of the table counts as a possible
        // target.
        const auto table = find_jump_table(program_, path.word);
        if (!table)
            return refuse("BRX", "BRX table not found");
        const ByteView constants = program_.input().const_data;
        if (table->load[field::ldc::bank] != jump_table_bank || constants.empty())
            return refuse("BRX", "BRX table not in constant buffer 1");
        const auto entries = constants.read_array<std::uint32_t>(
            table->load.signed_value(field::ldc::offset), table->entries);
        if (!entries)
            return refuse("BRX", "BRX table outside the constants");

        // Entries are byte distances from the word behind the BRX, plus its own offset. The sum is
        // unsigned and wraps, so negative distances work: from a BRX at word 20 with offset 0, an
        // entry of minus five words leads to 21 - 5 = word 16.
        const std::uint32_t base =
            (path.word + 1) * word_bytes + i.signed_value(field::jump_offset);
        for (const std::uint32_t entry : *entries) {
            const std::uint32_t target = instruction_from((base + entry) / word_bytes);
            if (target >= program_.size())
                return refuse("BRX", "BRX target outside the code");
            add_jump(path.word, {target, path.stack});
        }
        return {};
    }

    // The code behind the barrier becomes a block of its own, so that the loop over the barriers
    // can resume there. A barrier at the very end counts as a split but has no next block to
    // label.
    void split_at_barrier(std::uint32_t word) {
        if (!program_.is_vulkan(Stage::compute))
            return;
        ++flow_.barrier_splits;
        if (const std::uint32_t next = instruction_from(word + 1); next < program_.size())
            flow_.words[next].label = true;
    }

    // Callers must have checked that the target lies inside the code, since it indexes the words
    // here. For BRX each call overwrites the recorded target, so the last entry's remains.
    void add_jump(std::uint32_t from, Path to) {
        flow_.words[from].target = to.word;
        flow_.words[to.word].label = true;
        // A jump to its own word is a back edge too, a loop of one word.
        if (to.word <= from)
            flow_.back_edges.push_back({to.word, from});
        // The same target may be queued twice before it is reached; follow then drops the second
        // path at its first word.
        if (!flow_.words[to.word].reached)
            pending_.push_back(to);
    }

    const Program& program_;
    ControlFlow flow_;
    std::vector<Token> tokens_{Token{}};
    std::vector<Path> pending_;
};

}  // namespace

Refusable<ControlFlow> scan_paths(const Program& program) { return Scanner(program).run(); }

}  // namespace ks::gfx::shader
