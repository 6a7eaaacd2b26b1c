// The work that is timed on both sides.
#pragma once

constexpr int throw_count = 100'000;

inline volatile int sink;

struct Local {
    ~Local() { sink = 0; }
};

template <int depth, bool with_cleanups>
[[gnu::noinline]] void descend() {
    if constexpr (depth == 1) {
        if (sink >= 0)
            throw 1;
    } else if constexpr (with_cleanups) {
        const Local local;
        descend<depth - 1, true>();
    } else {
        descend<depth - 1, false>();
        sink = 0;  // or it would be a tail call
    }
}

template <bool with_cleanups>
void throw_five_frames_up() {
    for (int i = 0; i < throw_count; ++i) {
        try {
            descend<5, with_cleanups>();
        } catch (int value) {
            sink = value;
        }
    }
}
