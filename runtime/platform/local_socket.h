// A byte stream to another program on this machine, which listens at a path.
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "base/files.h"

namespace ks::platform {

// Where a listener that goes by `name` listens: on Windows the named pipe "\\.\pipe\<name>", unless
// the name is already one; elsewhere the path that the name is.
Path local_socket_path(std::string_view name);

class LocalSocket {
public:
    // `patience` bounds the wait for a busy listener, and each wait for a peer that does not read.
    static Result<LocalSocket> connect(const Path& path, std::chrono::milliseconds patience);

    Result<> send(ByteView bytes);

    // What has arrived, perhaps nothing, without waiting. Fails once the peer has hung up.
    Result<ByteView> receive(std::span<std::uint8_t> buffer);

private:
    LocalSocket(File file, std::chrono::milliseconds patience)
        : file_(std::move(file)), patience_(patience) {}

    File file_;
    std::chrono::milliseconds patience_;  // where the system does not keep it with the stream
};

}  // namespace ks::platform
