// The batches that wait in the render thread's queue for their replay, oldest first. A replay
// looks through them when it meets a WaitEvent that only a later signal can end: a signal that is
// already queued behind the batch comes only after the wait, however long it waits.
//
// Any thread queues; the render thread takes and looks.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "gfx/model/commands.h"

namespace ks::gfx {

class QueuedBatches {
public:
    using Batch = std::shared_ptr<const std::vector<CommandHandle>>;

    // Before the batch's job is queued.
    void queued(Batch batch) {
        const std::scoped_lock hold(lock_);
        batches_.push_back(std::move(batch));
    }

    // When its replay begins: it is no longer behind the one being replayed.
    void taken(const std::vector<CommandHandle>* batch) {
        const std::scoped_lock hold(lock_);
        std::erase_if(batches_, [&](const Batch& queued) { return queued.get() == batch; });
    }

    std::vector<Batch> waiting() const {
        const std::scoped_lock hold(lock_);
        return batches_;
    }

private:
    mutable std::mutex lock_;
    std::vector<Batch> batches_;
};

}  // namespace ks::gfx
