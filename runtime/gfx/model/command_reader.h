// Reading recorded commands back, as their structs:
//
//     for (const nvn_cmd_record& record : list)
//         record.visit([&](const auto& command) { replay(command); });
#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"
#include "gfx/model/opcodes.h"

namespace ks::gfx {

inline constexpr std::size_t record_word_size = 8;

// The header of one recorded command. The command's struct follows it in `words` words, then the
// command's array; each is padded to a whole word. It has a meaning only where it was recorded.
struct nvn_cmd_record {
    Opcode opcode;
    std::uint8_t words;
    std::uint16_t link;  // words to the next record on the chain; 0 if none, or too far
    std::uint32_t size;  // of the whole record in bytes

    nvn_cmd_record(Opcode opcode, std::uint8_t words, std::uint32_t size)
        : opcode(opcode), words(words), link(0), size(size) {}
    nvn_cmd_record(const nvn_cmd_record&) = delete;

    // The command, if it is of this type. Its array points into the list.
    template <class Command>
    std::optional<Command> as() const {
        if (opcode != CommandTraits<Command>::opcode)
            return std::nullopt;
        return read<Command>();
    }

    // Calls `visitor` with the command.
    template <class Visitor>
    void visit(Visitor&& visitor) const {
        switch (opcode) {
        case Opcode::nop: break;
#define KS_CASE(name, chained) \
    case Opcode::name: visitor(read<cmd::name>()); break;
            KS_NVN_COMMANDS(KS_CASE)
#undef KS_CASE
        }
    }

private:
    template <class Command>
    Command read() const {
        auto command = load<Command>(this + 1);
        if constexpr (HasPayload<Command>) {
            auto& array = command.*Command::payload;
            array = {reinterpret_cast<decltype(array.data())>(this + 1 + words), array.size()};
        }
        return command;
    }
};
static_assert(sizeof(nvn_cmd_record) == record_word_size);

// The records of a finished recording, which someone else owns.
class CommandList {
public:
    class Iterator {
    public:
        Iterator(const std::uint8_t* position, bool by_chain)
            : position_(position), by_chain_(by_chain) {}

        const nvn_cmd_record& operator*() const {
            return *reinterpret_cast<const nvn_cmd_record*>(position_);
        }
        Iterator& operator++() {
            const nvn_cmd_record& record = **this;
            position_ +=
                by_chain_ && record.link != 0 ? record.link * record_word_size : record.size;
            return *this;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const std::uint8_t* position_;
        bool by_chain_;
    };

    explicit CommandList(ByteView records) : records_(records) {}

    Iterator begin() const { return {records_.data(), by_chain_}; }
    Iterator end() const { return {records_.data() + records_.size(), by_chain_}; }

    // Whether a walk may read the record: its header and all it says it holds lie within the
    // list. A size below one header, which a walk would never get past, ends the list too.
    bool holds(const nvn_cmd_record& record) const {
        const auto at = reinterpret_cast<std::uintptr_t>(&record);
        const auto first = reinterpret_cast<std::uintptr_t>(records_.data());
        const std::uintptr_t end = first + records_.size();
        return at >= first && at < end && end - at >= sizeof record &&
               record.size >= sizeof record && record.size <= end - at;
    }

    // The same list for a walk that meets every command on the chain and skips most others.
    CommandList chain() const {
        CommandList list = *this;
        list.by_chain_ = true;
        return list;
    }

private:
    ByteView records_;
    bool by_chain_ = false;
};

}  // namespace ks::gfx
