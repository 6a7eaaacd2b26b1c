/*
 * Carries a chosen folder from SDL's callback to the launcher through a shared mailbox. Each
 * ticket holds its own share, so the mailbox is still there for a late answer.
 */
#include "launcher/app/folder_dialogs.h"

namespace ks::launcher::app {

FolderDialogs::FolderDialogs(std::function<void(std::string)> deliver)
    : mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->deliver = std::move(deliver);
}

FolderDialogs::~FolderDialogs() { close(); }

void FolderDialogs::close() {
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->deliver = nullptr;
}

void* FolderDialogs::ticket() { return new std::shared_ptr<Mailbox>(mailbox_); }

void SDLCALL FolderDialogs::answer(void* ticket, const char* const* folders, int) {
    const std::unique_ptr<std::shared_ptr<Mailbox>> mailbox(
        static_cast<std::shared_ptr<Mailbox>*>(ticket));
    // Held during the delivery too, so close() waits for one in progress, and `deliver` must not
    // call close() itself.
    const std::lock_guard lock((*mailbox)->mutex);
    if ((*mailbox)->deliver && folders != nullptr && folders[0] != nullptr)
        (*mailbox)->deliver(folders[0]);
}

}  // namespace ks::launcher::app
