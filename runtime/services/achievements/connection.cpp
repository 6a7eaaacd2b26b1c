/*
 * Carries messages over a local socket, one on each line. An empty socket_ stands for a connection
 * that failed or was never made, and both send() and receive() then do nothing. Bytes after the
 * last line break wait in unfinished_line_ for the next receive().
 */
#include "services/achievements/connection.h"

#include <array>

namespace ks::achievements {
namespace {

constexpr std::chrono::seconds patience{1};
constexpr std::size_t longest_line = 256 << 10;
// 262144 / 8192 allows 32 reads in one receive(); what is left waits for the next call.
constexpr std::size_t read_size = 8192;

// A peer that never stops writing must not hold up the game's frame.
constexpr std::size_t most_reads = longest_line / read_size;

}  // namespace

Connection::Connection(const Path& path) {
    if (auto socket = platform::LocalSocket::connect(path, patience))
        socket_ = *std::move(socket);
}

void Connection::send(const Message& message) {
    if (socket_ && !socket_->send(bytes_of(message.line())))
        socket_.reset();
}

std::vector<Message> Connection::receive() {
    std::vector<Message> messages;
    std::array<std::uint8_t, read_size> buffer;
    for (std::size_t reads = 0; socket_ && reads < most_reads; ++reads) {
        const Result<ByteView> bytes = socket_->receive(buffer);
        if (!bytes)
            socket_.reset();
        // Empty bytes mean that nothing more is waiting now. Lines completed before a failure are
        // still returned.
        if (!bytes || bytes->empty())
            break;
        for (const char letter : bytes->text()) {
            if (letter == '\n')
                messages.push_back(Message::parse(unfinished_line_));
            if (letter == '\n' || unfinished_line_.size() == longest_line)
                unfinished_line_.clear();
            else
                unfinished_line_ += letter;
        }
    }
    return messages;
}

}  // namespace ks::achievements
