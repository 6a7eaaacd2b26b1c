// The conversation with the front end, a message a line. The first failure ends it for good, and
// whatever is sent after that is dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/local_socket.h"
#include "services/achievements/message.h"

namespace ks::achievements {

class Connection {
public:
    explicit Connection(const Path& path);

    bool is_open() const { return socket_.has_value(); }
    void send(const Message& message);

    // The lines that have arrived whole. Never waits.
    std::vector<Message> receive();

private:
    std::optional<platform::LocalSocket> socket_;
    std::string unfinished_line_;
};

}  // namespace ks::achievements
