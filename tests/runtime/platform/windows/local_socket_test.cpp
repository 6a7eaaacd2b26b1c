/*
 * Plays the server's side of named pipes with plain Windows calls and lets LocalSocket be the
 * client. Connecting and listening each wait for the other side, so one of them runs on a second
 * thread, which is joined before its results are read or the pipe is used again.
 */
#include "platform/local_socket.h"

#include <gmock/gmock.h>
#include <windows.h>

#include <optional>
#include <thread>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using namespace std::chrono_literals;
using test::must;

const wchar_t* const pipe_name = L"\\\\.\\pipe\\kestrel-platform-test";

TEST(LocalSocket, ABareNameIsAPipeAndAPipesNameStaysAsItIs) {
    for (const std::string_view name :
         {"kestrel-platform-test", "\\\\.\\pipe\\kestrel-platform-test"})
        EXPECT_EQ(local_socket_path(name).native(), pipe_name) << name;
    EXPECT_EQ(local_socket_path("Zürich").native(), L"\\\\.\\pipe\\Z\u00fcrich");
}

// The one instance is taken; the second client waits until the listener serves it.
TEST(LocalSocket, WaitsForABusyPipe) {
    const wchar_t* const busy_pipe = L"\\\\.\\pipe\\kestrel-platform-busy-test";
    // The limit of one instance is what makes the pipe busy: while the first client holds it, a
    // second finds none free.
    const HANDLE server = CreateNamedPipeW(busy_pipe, PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::thread listener([&] { ConnectNamedPipe(server, nullptr); });
    std::optional<LocalSocket> first(must(LocalSocket::connect(busy_pipe, 500ms)));
    listener.join();
    std::thread second([&] {
        Result<LocalSocket> socket = LocalSocket::connect(busy_pipe, 1000ms);
        std::uint8_t buffer[4];
        EXPECT_TRUE(socket && socket->receive(buffer)) << (socket ? "" : socket.error());
    });
    // Gives the second client time to meet the busy pipe, well within the 1000 ms it is ready to
    // wait.
    std::this_thread::sleep_for(200ms);
    first.reset();
    // The instance must be disconnected from its old client before ConnectNamedPipe can take the
    // next one.
    DisconnectNamedPipe(server);
    ConnectNamedPipe(server, nullptr);
    second.join();
    CloseHandle(server);
}

TEST(LocalSocket, TalksToANamedPipeUntilItHangsUp) {
    const HANDLE server = CreateNamedPipeW(pipe_name, PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string heard;
    std::thread listener([&] {
        ConnectNamedPipe(server, nullptr);
        char line[64];
        DWORD length = 0;
        ReadFile(server, line, sizeof line, &length, nullptr);
        heard.assign(line, length);
        WriteFile(server, "ok", 2, &length, nullptr);
    });
    LocalSocket socket =
        must(LocalSocket::connect(local_socket_path("kestrel-platform-test"), 500ms));
    must(socket.send(bytes_of("{\"t\":\"hello\"}\n")));
    std::uint8_t buffer[16];
    ByteView answer;
    // A receive can succeed without bytes, so an empty answer means asking again, not the end of
    // the talk.
    while (answer.empty())
        answer = must(socket.receive(buffer));
    listener.join();
    EXPECT_EQ(heard, "{\"t\":\"hello\"}\n");
    EXPECT_EQ(answer.text(), "ok");

    // Disconnecting discards what the client has not read, so it comes after the answer has
    // arrived. Closing the only instance then removes the name, and a new connect fails as well.
    DisconnectNamedPipe(server);
    CloseHandle(server);
    EXPECT_FALSE(socket.receive(buffer));
    EXPECT_FALSE(LocalSocket::connect(pipe_name, 10ms));
}

}  // namespace
}  // namespace ks::platform
