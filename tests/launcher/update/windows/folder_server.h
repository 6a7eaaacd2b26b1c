// A stand-in for the release service on Windows: serves the files of a folder on the loopback
// address over plain HTTP, one request a connection, until it is destroyed.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <thread>

#include "base/files.h"

namespace ks::test {

class FolderServer {
public:
    explicit FolderServer(Path folder);
    FolderServer(const FolderServer&) = delete;
    ~FolderServer();

    std::string address(std::string_view path) const;

private:
    void serve();
    void answer(SOCKET connection) const;

    Path folder_;
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

}  // namespace ks::test
