// A place in a front-end record for state that belongs to someone else, such as a renderer's image
// or fence. The record only keeps it alive; the owner fills, reads and empties it on the render
// thread.
#pragma once

#include <memory>
#include <utility>

namespace ks::gfx {

// One attachment holds one type for the whole run, so the accessors do not check it.
class Attachment {
public:
    template <class T>
    T* get() const {
        return static_cast<T*>(state_.get());
    }

    // The state, made from `arguments` if there is none yet.
    template <class T, class... Arguments>
    T& ensure(Arguments&&... arguments) {
        if (!state_)
            state_ = std::make_shared<T>(std::forward<Arguments>(arguments)...);
        return *get<T>();
    }

    void reset() { state_.reset(); }

private:
    std::shared_ptr<void> state_;  // never shared: the type is here for its erased deleter
};

}  // namespace ks::gfx
