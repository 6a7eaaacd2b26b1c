#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ks::platform {

Result<LocalSocket> LocalSocket::connect(const Path& path, std::chrono::milliseconds patience) {
    sockaddr_un address{.sun_family = AF_UNIX};
    if (path.native().size() >= sizeof address.sun_path)
        return system_failure(ENAMETOOLONG);
    path.native().copy(address.sun_path, sizeof address.sun_path);

    const auto seconds = std::chrono::floor<std::chrono::seconds>(patience);
    const timeval limit{seconds.count(), std::chrono::microseconds(patience - seconds).count()};
    File file(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (file.descriptor() < 0 ||
        setsockopt(file.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        TEMP_FAILURE_RETRY(::connect(file.descriptor(), reinterpret_cast<sockaddr*>(&address),
                                     sizeof address)) != 0)
        return system_failure();
    return LocalSocket(std::move(file));
}

Result<> LocalSocket::send(ByteView bytes) {
    while (!bytes.empty()) {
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
    if (count < 0 && errno == EAGAIN)
        return ByteView();
    return system_failure(count == 0 ? ECONNRESET : errno);
}

}  // namespace ks::platform
