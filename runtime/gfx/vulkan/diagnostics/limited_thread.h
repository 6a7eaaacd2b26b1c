// A thread that the shutdown asks to stop and waits for only so long. One that has not ended by
// then is left running, and what it uses must stay to the process's end: its owner does not
// destroy it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

namespace ks::gfx::vk {

class LimitedThread {
public:
    LimitedThread() = default;

    // `body` takes the stop token it should look at between its steps.
    template <class Body>
    explicit LimitedThread(Body body)
        : ended_(std::make_shared<Ended>()),
          thread_([ended = ended_, body = std::move(body)](std::stop_token stop) mutable {
              body(std::move(stop));
              const std::lock_guard hold(ended->lock);
              ended->ended = true;
              ended->changed.notify_all();
          }) {}

    bool started() const { return thread_.joinable(); }

    // Asks it to stop without waiting, so that several threads stop together.
    void request_stop() { thread_.request_stop(); }

    // Asks it to stop and waits at most `limit`. True when it ended (or never ran); false leaves
    // it running, and this object must then not be destroyed.
    bool stop_within(std::chrono::steady_clock::duration limit) {
        if (!thread_.joinable())
            return true;
        thread_.request_stop();
        {
            std::unique_lock hold(ended_->lock);
            if (!ended_->changed.wait_for(hold, limit, [this] { return ended_->ended; }))
                return false;
        }
        thread_.join();
        return true;
    }

private:
    struct Ended {
        std::mutex lock;
        std::condition_variable changed;
        bool ended = false;
    };

    std::shared_ptr<Ended> ended_ = std::make_shared<Ended>();
    std::jthread thread_;
};

}  // namespace ks::gfx::vk
