/*
 * Listens on a free loopback port and answers one connection at a time on a thread of its own.
 * Each connection goes from serve() to answer(), which reads the request's head, turns its path
 * into a file name and sends that file or a 404. The constructor has the socket and the port ready
 * before it starts the thread, and the destructor ends the accept before it joins.
 */
#include "tests/launcher/update/windows/folder_server.h"

#include <ws2tcpip.h>

#include <fmt/format.h>

#include <stdexcept>

#include "base/text.h"

namespace ks::test {
namespace {

constexpr int request_limit = 8192;

void send_all(SOCKET connection, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take fewer bytes than it was offered, so the rest is offered again; on an error
        // the rest is dropped.
        const int sent = ::send(connection, bytes.data(), int(bytes.size()), 0);
        if (sent <= 0)
            return;
        bytes.remove_prefix(sent);
    }
}

}  // namespace

FolderServer::FolderServer(Path folder) : folder_(std::move(folder)) {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("no Winsock");
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in place{.sin_family = AF_INET};
    place.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof place;
    // Port 0 lets the system pick a free port. getsockname then writes the picked one into
    // `place`, so it has to come after bind.
    if (listener_ == INVALID_SOCKET ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&place), sizeof place) != 0 ||
        ::listen(listener_, SOMAXCONN) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&place), &size) != 0)
        throw std::runtime_error("the folder server cannot listen");
    port_ = ntohs(place.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FolderServer::~FolderServer() {
    // The flag goes first: closing the listener makes a waiting accept fail, and serve() leaves
    // its loop once it finds the flag set.
    stopping_ = true;
    ::closesocket(listener_);
    thread_.join();
    ::WSACleanup();
}

std::string FolderServer::address(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}/{}", port_, path);
}

void FolderServer::serve() {
    while (!stopping_) {
        const SOCKET connection = ::accept(listener_, nullptr, nullptr);
        if (connection == INVALID_SOCKET)
            continue;
        answer(connection);
        ::shutdown(connection, SD_SEND);
        ::closesocket(connection);
    }
}

void FolderServer::answer(SOCKET connection) const {
    std::string request;
    char buffer[1024];
    while (!request.contains("\r\n\r\n") && request.size() < request_limit) {
        const int size = ::recv(connection, buffer, sizeof buffer, 0);
        if (size <= 0)
            return;
        request.append(buffer, size);
    }
    // "GET /path HTTP/1.1": the path is a file below the folder, never above it.
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::vector<std::string_view> words = split(line, ' ');
    const Path name = words.size() == 3 ? Path(words[1].substr(1)).lexically_normal() : Path();
    // lexically_normal folds `a/../../b` into `../b`, so a climb shows in the first part of the
    // name. A bare `/` gives an empty name and so a 404.
    const bool inside = !name.empty() && !name.is_absolute() && *name.begin() != "..";
    const Result<std::string> contents =
        inside ? read_text(folder_ / name) : Result<std::string>(fail("outside"));
    if (!contents)
        return send_all(connection,
                        "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    send_all(connection, fmt::format("HTTP/1.0 200 OK\r\nContent-Length: {}\r\nConnection: "
                                     "close\r\n\r\n",
                                     contents->size()));
    send_all(connection, *contents);
}

}  // namespace ks::test
