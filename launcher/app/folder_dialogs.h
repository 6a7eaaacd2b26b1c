// The answers of the system's folder picker, which come on a thread of SDL's own and may come
// after the launcher has begun to quit. Each dialog gets a ticket that outlives the application;
// an answer that comes once the dialogs are closed is dropped.
#pragma once

#include <SDL3/SDL.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace ks::launcher::app {

class FolderDialogs {
public:
    explicit FolderDialogs(std::function<void(std::string)> deliver);
    // Closes them: no answer is delivered after this.
    ~FolderDialogs();
    FolderDialogs(const FolderDialogs&) = delete;

    // The user data of one dialog, for `answer`; it frees itself with the answer.
    void* ticket();
    void close();

    // SDL's callback: delivers the first chosen folder, if any, while the dialogs are open.
    static void SDLCALL answer(void* ticket, const char* const* folders, int filter);

private:
    struct Mailbox {
        std::mutex mutex;
        std::function<void(std::string)> deliver;  // empty once closed
    };
    std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace ks::launcher::app
