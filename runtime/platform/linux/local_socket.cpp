/*
 * Connects to a Unix stream socket by path, then sends all the bytes it is given and receives
 * without waiting. The patience given to connect becomes the socket's send timeout.
 */
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ks::platform {

Path local_socket_path(std::string_view name) { return path_of(name); }

Result<LocalSocket> LocalSocket::connect(const Path& path, std::chrono::milliseconds patience) {
    sockaddr_un address{.sun_family = AF_UNIX};
    // The longest path accepted leaves one byte of the zeroed sun_path as its terminator, since
    // copy adds none.
    if (path.native().size() >= sizeof address.sun_path)
        return system_failure(ENAMETOOLONG);
    path.native().copy(address.sun_path, sizeof address.sun_path);

    LocalSocket socket(File(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)), patience);
    const int descriptor = socket.file_.descriptor();
    // The send timeout also bounds the wait for a busy listener.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(socket.patience_);
    // For example, 1500 ms becomes 1 s and 500000 microseconds.
    const timeval limit{seconds.count(),
                        std::chrono::microseconds(socket.patience_ - seconds).count()};
    if (descriptor < 0 ||
        setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        TEMP_FAILURE_RETRY(
            ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address)) != 0)
        return system_failure();
    return socket;
}

Result<> LocalSocket::send(ByteView bytes) {
    while (!bytes.empty()) {
        // The socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an EPIPE error instead of a SIGPIPE, which by default ends the process.
        const ssize_t sent = TEMP_FAILURE_RETRY(
            ::send(file_.descriptor(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (sent < 0)
            return system_failure();
        bytes = bytes.subspan(sent);
    }
    return {};
}

Result<ByteView> LocalSocket::receive(std::span<std::uint8_t> buffer) {
    const ssize_t count = recv(file_.descriptor(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (count > 0)
        return ByteView(buffer.first(count));
    // Nothing has arrived yet: an empty view, not a failure.
    if (count < 0 && errno == EAGAIN)
        return ByteView();
    // A stream read of 0 bytes means the peer has closed.
    return system_failure(count == 0 ? ECONNRESET : errno);
}

}  // namespace ks::platform
