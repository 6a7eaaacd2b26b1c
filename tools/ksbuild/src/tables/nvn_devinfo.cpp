// nvnDeviceGetInteger (the caller) first calls a getter of hardware limits, and then switches on
// the property: a case loads a constant, takes the getter's answer, or asks the live device. In the
// supported SDK both lie at known addresses; in another they are searched for.
#include "tables/nvn_devinfo.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "tables/switches.h"

namespace ks::tables {
namespace {

using a64::Instruction;
using a64::instruction_size;

// The supported SDK has this call of the caller.
constexpr Address known_call_site = 0x2bfe28;
constexpr std::uint32_t known_call = 0x94000442;

constexpr a64::Pattern plain_ret{0xffffffff, 0xd65f03c0};
constexpr a64::Pattern load_w0_from_stack{0xffc003ff, 0xb94003e0};
constexpr a64::Pattern load_w0_from_frame{0xffffffff, 0xb85fc3a0};

// The registers in which the two functions form their answers.
constexpr unsigned caller_answer = 0;
constexpr unsigned getter_answer = 8;

// Limits that every Tegra X1 has, by which the getter is told from other switches.
constexpr struct {
    std::int64_t property, value;
} telltale_limits[] = {{4, 0x100}, {15, 0x20}, {36, 0x100000}, {37, 0x1000}};
constexpr std::int64_t least_getter_bound = 64;

constexpr Address getter_prologue_reach = 256;
constexpr Address caller_return_reach = 64;
constexpr Address caller_epilogue_length = 3 * instruction_size;

constexpr std::string_view not_found_note =
    "nvn_devinfo: nvnDeviceGetInteger not found in this sdk: no fixed answers taken";

std::optional<std::int64_t> value_in(unsigned destination, const std::optional<Move>& move) {
    return move && move->destination == destination ? std::optional(move->value) : std::nullopt;
}

Result<std::int64_t> known_answer(const SwitchReader& code, const WordSwitch& caller,
                                  const WordSwitch& getter, std::int64_t property) {
    std::optional<Address> target = KS_TRY(code.case_target(caller, property));
    if (!target && !caller.default_target)
        return fail("nvn_devinfo: switch without a default");
    const Instruction first = KS_TRY(code.read_word(target ? *target : *caller.default_target));
    if (!first.is(load_w0_from_stack))
        return value_in(caller_answer, decode_mov(first)).value_or(DeviceInfo::live);

    target = KS_TRY(code.case_target(getter, property));
    if (!target)
        return 0;
    const Instruction second = KS_TRY(code.read_word(*target));
    if (const auto move = decode_mov(second))
        return move->value;
    return second.is(plain_ret) ? 0 : DeviceInfo::live;
}

Result<DeviceInfo> read_known_sdk(const SwitchReader& code) {
    const auto caller = KS_TRY(code.parse_switch(Instruction{known_call}.target(known_call_site)));
    const auto getter = KS_TRY(code.parse_switch(caller.last_call));
    DeviceInfo info;
    for (std::int64_t property = 0; property <= getter.cases.last(); ++property)
        info.answers.push_back(KS_TRY(known_answer(code, caller, getter, property)));
    return info;
}

class Search {
public:
    Search(const SwitchReader& code, Address text_size) : code_(code), text_size_(text_size) {}

    Result<DeviceInfo> run() {
        const std::optional<Address> getter_jump = KS_TRY(find_getter());
        const std::vector<Address> calls =
            getter_jump ? KS_TRY(calls_of_function_around(*getter_jump)) : std::vector<Address>();
        if (calls.size() != 1)
            return DeviceInfo{.answers = {}, .note = std::string(not_found_note)};
        KS_TRY(read_caller(calls.front()));

        DeviceInfo info;
        const std::int64_t last = std::max(caller_.cases.last(), getter_.cases.last());
        for (std::int64_t property = 0; property <= last; ++property)
            info.answers.push_back(KS_TRY(answer(property)));
        info.note = fmt::format(
            "nvn_devinfo: getter switch and nvnDeviceGetInteger (caller sdk "
            "0x{:x}) found by their constants",
            calls.front());
        return info;
    }

private:
    // The move that a case begins with.
    Result<std::optional<Move>> case_move(const ByteSwitch& jump, std::int64_t property) const {
        const std::optional<Address> target = KS_TRY(code_.case_target(jump, property));
        return target ? decode_mov(KS_TRY(code_.read_word(*target))) : std::nullopt;
    }

    Result<bool> is_getter(const ByteSwitch& candidate) const {
        if (candidate.cases.bound < least_getter_bound)
            return false;
        for (const auto [property, value] : telltale_limits) {
            const std::optional<Move> move = KS_TRY(case_move(candidate, property));
            if (!move || move->value != value)
                return false;
        }
        return true;
    }

    // Sets `getter_` and answers the address of its jump.
    Result<std::optional<Address>> find_getter() {
        Address from = 0;
        while (const auto jump = KS_TRY(code_.find(a64::br, from, text_size_))) {
            const std::optional<ByteSwitch> candidate = KS_TRY(code_.switch_before(*jump));
            if (candidate && KS_TRY(is_getter(*candidate))) {
                getter_ = *candidate;
                return jump;
            }
            from = *jump + instruction_size;
        }
        return std::nullopt;
    }

    // The function begins at the nearest call target before the address.
    Result<std::vector<Address>> calls_of_function_around(Address inside) const {
        std::map<Address, std::vector<Address>> calls;
        for (Address at = 0; at < text_size_; at += instruction_size) {
            const Instruction instruction = KS_TRY(code_.read_word(at));
            const Address target = instruction.target(at);
            if (instruction.is(a64::bl) && target <= inside &&
                target > inside - getter_prologue_reach)
                calls[target].push_back(at);
        }
        if (calls.empty())
            return fail("nvn_devinfo: the getter has no caller");
        return calls.rbegin()->second;
    }

    Result<Address> expect(a64::Pattern kind, Address first, Address limit) const {
        if (const auto found = KS_TRY(code_.find(kind, first, limit)))
            return *found;
        return fail("nvn_devinfo: nvnDeviceGetInteger's switch has an unexpected shape");
    }

    Result<> read_caller(Address call) {
        const Address jump = KS_TRY(expect(a64::br, call, call + switch_reach));
        const std::optional<ByteSwitch> caller = KS_TRY(code_.switch_before(jump));
        if (!caller)
            return fail("nvn_devinfo: nvnDeviceGetInteger has no jump table");
        caller_ = *caller;
        caller_return_ =
            KS_TRY(expect(plain_ret, jump + instruction_size, jump + caller_return_reach));
        return {};
    }

    Result<std::int64_t> answer(std::int64_t property) const {
        const std::optional<Address> target = KS_TRY(code_.case_target(caller_, property));
        if (!target)
            return getters_answer(property);

        const Instruction first = KS_TRY(code_.read_word(*target));
        const Address epilogue = caller_return_ - caller_epilogue_length;
        if (*target == epilogue)
            return value_in(caller_answer, caller_.preset).value_or(DeviceInfo::live);
        if (*target > epilogue && *target <= caller_return_)
            return DeviceInfo::live;
        if (first.is(load_w0_from_frame))
            return getters_answer(property);
        return value_in(caller_answer, decode_mov(first)).value_or(DeviceInfo::live);
    }

    // A case that at once sets w0, the "known" flag, keeps the preset answer.
    Result<std::int64_t> getters_answer(std::int64_t property) const {
        const std::optional<Move> move = KS_TRY(case_move(getter_, property));
        const bool keeps_preset = move && move->destination == 0;
        return value_in(getter_answer, keeps_preset ? getter_.preset : move).value_or(0);
    }

    const SwitchReader& code_;
    Address text_size_;
    ByteSwitch getter_, caller_;
    Address caller_return_ = 0;
};

}  // namespace

Result<DeviceInfo> nvn_devinfo(ByteView image, std::uint64_t text_size) {
    const SwitchReader code(image);
    if (KS_TRY(code.read_word(known_call_site)).word == known_call)
        return read_known_sdk(code);
    return Search(code, static_cast<Address>(text_size)).run();
}

std::string devinfo_header(std::span<const std::int64_t> answers) {
    constexpr std::size_t per_line = 8;
    std::string text = fmt::format(
        "/* generated by runtime/gen/make_gen.py from YOUR sdk (targets/exefs/sdk.elf) -- do not "
        "edit, never publish.\n"
        " * nvnDeviceGetInteger's fixed answers in the sdk's own NVN code, by pname; -1 = the sdk "
        "answers from the live\n"
        " * device state (runtime/nvn_stub.c then has the value). */\n"
        "#define NVN_DEVINFO_SDK_COUNT {}\n"
        "static const int nvn_devinfo_sdk[NVN_DEVINFO_SDK_COUNT] = {{\n",
        answers.size());
    for (std::size_t at = 0; at < answers.size(); at += per_line) {
        const auto line = answers.subspan(at, std::min(per_line, answers.size() - at));
        text += fmt::format("    {},\n", fmt::join(line, ", "));
    }
    return text + "};\n";
}

}  // namespace ks::tables
