// Appending commands to a recording, in the form that command_reader.h reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

#include "gfx/model/command_reader.h"

namespace ks::gfx {

// Uninitialised memory for records.
class RecordingBuffer {
public:
    // Leaves null memory and a capacity of 0, so a new CommandWriter has no room for any record
    // until move_to gives it a buffer.
    RecordingBuffer() = default;
    explicit RecordingBuffer(std::size_t capacity)
        : memory_(new std::uint8_t[capacity]), capacity_(capacity) {}
    RecordingBuffer(RecordingBuffer&& other) noexcept { *this = std::move(other); }
    RecordingBuffer& operator=(RecordingBuffer&& other) noexcept {
        memory_ = std::move(other.memory_);
        // The source drops to a capacity of 0 along with its memory. A defaulted move would leave
        // the old number beside a null pointer, and has_room_for would go on promising space.
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }

    std::uint8_t* data() const { return memory_.get(); }
    std::size_t capacity() const { return capacity_; }

private:
    std::unique_ptr<std::uint8_t[]> memory_;
    std::size_t capacity_ = 0;
};

// Keeps the size of a record within its header.
inline constexpr std::size_t max_payload_size = 1 << 30;

constexpr std::size_t padded_to_words(std::size_t size) {
    // Rounds up by mask, which works because the word size is a power of two: 20 becomes 27 & ~7 =
    // 24, and 24 stays 24.
    return (size + record_word_size - 1) & ~(record_word_size - 1);
}

template <class Command>
constexpr std::size_t payload_size(const Command& command) {
    if constexpr (HasPayload<Command>)
        return std::span(command.*Command::payload).size_bytes();
    else
        return 0;
}

template <class Command>
constexpr std::size_t record_size(const Command& command) {
    // DrawArrays holds five 32-bit fields, 20 bytes: 8 for the header + 24 for the padded struct +
    // 0 for an array = 32.
    return sizeof(nvn_cmd_record) + padded_to_words(sizeof(Command)) +
           padded_to_words(payload_size(command));
}

class CommandWriter {
public:
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return buffer_.capacity(); }
    bool has_room_for(std::size_t bytes) const { return size_ + bytes <= capacity(); }
    CommandList list() const { return CommandList({buffer_.data(), size_}); }

    // Both offsets go back together, since link_chain subtracts one from the other. The buffer and
    // its bytes stay.
    void clear() { size_ = last_on_chain_ = 0; }

    // Carries the records so far over into a larger buffer.
    void move_to(RecordingBuffer larger) {
        // `larger` must hold at least size() bytes. Links are distances and last_on_chain_ is an
        // offset, so neither needs adjusting after the move.
        std::copy_n(buffer_.data(), size_, larger.data());
        buffer_ = std::move(larger);
    }

    // Gives the buffer away with the records in it.
    RecordingBuffer take() {
        // Only the offsets are cleared, so the records survive in the returned buffer, but their
        // total size does not: read size() before this call.
        clear();
        return std::move(buffer_);
    }

    // There must be room for the command's record_size.
    template <class Command>
    void append(const Command& command) {
        constexpr std::size_t body_size = padded_to_words(sizeof(Command));
        // Must run before size_ grows, because link_chain takes size_ as the start of the new
        // record.
        if constexpr (CommandTraits<Command>::on_chain)
            link_chain();
        std::uint8_t* start = buffer_.data() + size_;
        size_ += record_size(command);
        new (start) nvn_cmd_record(CommandTraits<Command>::opcode, body_size / record_word_size,
                                   record_size(command));
        std::uint8_t* body = start + sizeof(nvn_cmd_record);
        // The copied span or string_view still points at the caller's array. Only its length
        // counts from here on; nvn_cmd_record::read points it at the copy behind the struct.
        new (body) Command(command);
        if constexpr (HasPayload<Command>) {
            // An empty array may have a null data(), which memcpy must not be given even for 0
            // bytes.
            if (const std::size_t bytes = payload_size(command))
                std::memcpy(body + body_size, (command.*Command::payload).data(), bytes);
        }
    }

private:
    // The first record starts the chain, whatever its command.
    void link_chain() {
        // With the last chained record at byte 32 and the new one at 128, the link is 12 words. It
        // is 0 when the new record is the first, which would otherwise link to itself. Beyond
        // 65535 words the link stays 0, and a chain walk goes on record by record by size until it
        // meets the next link.
        const std::size_t words = (size_ - last_on_chain_) / record_word_size;
        if (words != 0 && words <= std::numeric_limits<std::uint16_t>::max())
            reinterpret_cast<nvn_cmd_record*>(buffer_.data() + last_on_chain_)->link = words;
        last_on_chain_ = size_;
    }

    RecordingBuffer buffer_;
    std::size_t size_ = 0;
    std::size_t last_on_chain_ = 0;
};

}  // namespace ks::gfx
