/*
 * Writes a small program around the listed sites and packs it into an executable. The constructor
 * turns the tables of sites into a map from address to one line of assembly, and file() lays out a
 * nop body for each function and puts the assembled map over it. Code that must stand at a given
 * address goes in with put, which overwrites; the code leading up to it goes in with put_before,
 * which takes only free words. Counter, smoothing and width rows each store to a word of their own
 * behind x19, so a test can tell which row went wrong.
 */
#include "stand_in_game.h"

#include "games/orrin/ksbuild/sites/counters.h"
#include "games/orrin/ksbuild/sites/fixes.h"
#include "games/orrin/ksbuild/sites/smoothings.h"
#include "games/orrin/ksbuild/sites/ultrawide.h"
#include "tests/tools/ksbuild/lifter/snippets.h"

namespace ks::test {
namespace {

using game::Address;
using game::CounterKind;

constexpr Address word = a64::instruction_size;
constexpr std::size_t text_size = 16 << 20;

// These have landing pads: one with an entry hook, and one with counters.
constexpr Address resumable_functions[] = {0x7100e27e1c, 0x71000579d0};

// Keeps the address beside the text, so that the words which come back from the assembler can be
// put in their place.
struct Placed {
    Address at;
    std::string code;
};

// Counter rows take these in turn by index, so row 8, if it is an integer one, gets entry 8 % 6 =
// 2, an adds by 1.
constexpr std::pair<const char*, int> integer_steps[] = {
    {"add", 1}, {"sub", 1}, {"adds", 1}, {"subs", 1}, {"adds", 2}, {"sub", 2},
};

// The index counts words and the operand bytes: field(128) is [x19, 512].
std::string field(std::size_t index) { return fmt::format("[x19, {}]", index * word); }

std::size_t offset_of(Address address) { return address - lifter::game_base; }

// A function reaches to the next one, but a PLT stub is lifted as one line whatever follows it.
// This one jumps through the slot of the module's first symbol.
Words stub_at(std::size_t offset) {
    // The distance in pages from the stub to page 0x20. Past that page it is negative and wraps:
    // offset 0x57000 gives 0x20 - 0x57 = -0x37. Only the low 21 bits go into the instruction, and
    // they keep the sign.
    const auto pages = static_cast<std::uint32_t>(0x20 - (offset >> 12));
    // ADRP holds its page count in two pieces, the low 2 bits at bit 29 and the other 19 at bit 5.
    const std::uint32_t adrp = 0x90000010 | bits(pages, 0, 2) << 29 | bits(pages, 2, 19) << 5;
    return {adrp, 0xf9400611, op::nop, op::br(17)};
}

}  // namespace

StandInGame::StandInGame() {
    // This comes first because it assigns the whole map and would drop whatever the others had
    // added.
    add_fixes();
    add_widths();
    add_smoothings();
    add_counters();
    // Float counters add s31, so it is set to 1 on entry unless a site already has the first word.
    // It also gives every function at least one instruction, which file() relies on to find the
    // function's last one.
    for (const Address function : functions_)
        code_.try_emplace(function, "fmov s31, 1.0");
}

void StandInGame::add_fixes() {
    for (const game::EntryHook& row : game::event_fix)
        functions_.insert(row.function);
    for (const game::PromptStore& row : game::prompt_fix)
        functions_.insert(row.function);
    for (const game::LineEdit& row : game::line_edits)
        functions_.insert(row.function);
    code_ = {
        {0x7100c01b64, "str s8, [x8, 444]"},
        {0x7100c01d0c, "str s0, [x8, 444]"},
        {0x7100c02d24, "str s8, [x8, 444]"},
        {0x7100c02fc4, "str w9, [x8, 444]"},
        {0x7100c03060, "str wzr, [x8, 444]"},
        {0x7100dd1d60, "str w1, [x19]"},
        {0x7100dd1e00, "fmov s0, 1.0"},
        {0x7100dd1e14, "orr w8, wzr, 0x3f800000"},
        {0x7100dd1e30, "str x20, [x19, 208]"},
        {0x7100ed6ca4, "str w2, [x19]"},
        {0x7100dc4f60, "str w8, [x19]"},
        {0x7100e32408, "fcmp s1, s0"},
        {0x7100e3242c, "fcmp s0, s1"},
        {0x7100e327d0, "mov x20, 7"},
        {0x7100e32854, "nop"},
        {0x7100b55978, "str s0, [x19]"},
        {0x7100b55b3c, "str s1, [x19, 4]"},
        {0x7100b55ba8, "nop"},
    };
    // A timer that counts down by s1 and is set to 60 (0x42700000 as a float) once it is no longer
    // above 0. The branch skips exactly the two instructions of the reload, so these words must
    // stay together.
    put_before(0x7100e19dc0, {"ldr s0, [x19]", "fsub s0, s0, s1", "fcmp s0, 0.0", "str s0, [x19]",
                              "b.gt .+12", "movz w9, 0x4270, lsl 16", "str w9, [x19]"});
}

void StandInGame::add_widths() {
    functions_.insert(std::begin(width_functions), std::end(width_functions));
    for (std::size_t i = 0; const game::UltrawideSite& site : game::ultrawide_sites) {
        // The value for a 1280 wide picture: a divisor of 4 loads 320.
        put(site.label, fmt::format("mov w8, {}", 1280 / site.divisor));
        put(site.label + word, "str w8, " + field(width_words + i++));
    }
    put(0x7100dc1e40, "ldr w8, [x20]");
    put(0x710097985c, "mov v3.16b, v0.16b");
}

// Sites may interleave, so neighbouring rows use different registers.
void StandInGame::add_smoothings() {
    for (std::size_t i = 0; const game::SmoothingRow& row : game::smoothing_sites) {
        const std::string x = fmt::format("s{}", 16 + i % 4), d = fmt::format("s{}", 20 + i % 4);
        const std::string place = field(smoothing_words + i++);
        functions_.insert(row.function);
        put_before(row.multiply, {fmt::format("ldr {}, {}", x, place),
                                  fmt::format("fsub {}, s{}, {}", d, target_register, x)});
        // The row's rate is the number of a register, not a value. With the load and fsub before
        // it and the fadd after it, this computes x + (target - x) * rate.
        put(row.multiply, fmt::format("fmul {0}, {0}, s{1}", d, row.rate));
        put(row.multiply + word, fmt::format("fadd {0}, {0}, {1}", x, d));
        put(row.store, fmt::format("str {}, {}", x, place));
    }
}

void StandInGame::add_counters() {
    for (const game::CounterRow& row : game::frame_counter_sites) {
        functions_.insert(row.function);
        // Reserves every listed word, so that put_before goes around it while the rows are filled
        // in below. Each placeholder is then replaced by the row's own store or fadd.
        put(row.store, "taken");
    }
    for (std::size_t i = std::size(game::frame_counter_sites); i-- > 0;) {
        const auto& [function, site, kind] = game::frame_counter_sites[i];
        const bool is_integer = kind == CounterKind::integer;
        const std::string x = fmt::format("{}{}", is_integer ? 'w' : 's', 24 + i % 4);
        const auto& [mnemonic, step] = integer_steps[i % std::size(integer_steps)];
        const std::string add = is_integer ? fmt::format("{0} {1}, {1}, {2}", mnemonic, x, step)
                                           : fmt::format("fadd {0}, {0}, s{1}", x,
                                                         kind == CounterKind::f1step ? 29 : 31);

        std::vector<std::string> before = {fmt::format("ldr {}, {}", x, field(counter_words + i))};
        if (kind == CounterKind::f1lin)
            before.push_back(fmt::format("fmul {0}, {0}, s29", x));
        // For this kind the listed address is that of the addition and the store follows it; for
        // the others it is that of the store.
        if (kind == CounterKind::f1op)
            put(site, add);
        else
            before.push_back(add);
        put(kind == CounterKind::f1op ? site + word : site,
            fmt::format("str {}, {}", x, field(counter_words + i)));
        put_before(site, before);
    }
}

void StandInGame::put_before(Address end, const std::vector<std::string>& instructions) {
    // Places the last instruction first and moves down a word at a time. A taken word yields
    // false, which adds 0 and tries the same instruction again. With 0x100c taken, {a, b} before
    // 0x1010 puts b at 0x1008 and a at 0x1004.
    for (auto instruction = instructions.rbegin(); instruction != instructions.rend();)
        instruction += code_.try_emplace(end -= word, *instruction).second;
}

Bytes StandInGame::file() const {
    TestModule module(text_size);
    module.add_stub(0x10, "gap");
    for (auto function = functions_.begin(); function != functions_.end(); ++function) {
        const auto next = std::next(function);
        const Address limit = next == functions_.end() ? lifter::game_base + text_size : *next;
        const Address last = std::prev(code_.lower_bound(limit))->first;
        // Up to the last instruction, plus one nop before the ret: if that instruction is at word
        // 2, the body is 2 + 2 = 4 nops and the ret is word 4.
        Words body((last - *function) / word + 2, op::nop);
        body.push_back(op::ret);
        module.put(offset_of(*function), body);
        module.add_pointer(offset_of(*function));

        const std::size_t end = offset_of(*function) + body.size() * word;
        module.put(end, stub_at(end));
        module.add_pointer(end);
    }
    std::vector<Placed> instructions;
    for (const auto& [at, code] : code_)
        instructions.push_back({at, code});
    // Has to come after the bodies, whose nops would otherwise wipe out the instructions.
    for (const auto& [placed, words] : assembled(instructions))
        module.put(offset_of(placed.at), words);
    for (const Address function : resumable_functions)
        module.add_frame(offset_of(function), TestModule::lsda({{4, TestModule::catches}}));
    return module.file();
}

}  // namespace ks::test
