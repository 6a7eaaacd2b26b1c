// The game's counters. Each runs an OpenGL query from its first reset or report on.
#pragma once

#include <array>

#include "gfx/gl/driver/enums.h"
#include "gfx/gl/driver/objects.h"

namespace ks::gfx::gl {

// A counter's total grows only when its query is ended, so each read ends it, adds the result and
// starts it again.
class Queries {
public:
    static constexpr unsigned samples_passed = 1;

    void reset(unsigned counter) {
        // Ends the running query first, so that nothing counted earlier enters the new total.
        read(counter);
        if (query_target(counter))
            counters_[counter].total = 0;
    }

    // Waits for the GPU.
    std::uint64_t read(unsigned counter) {
        const GLenum target = query_target(counter);
        if (!target)
            return 0;
        auto& [query, total] = counters_[counter];
        if (query) {
            total += end_query(target, query);
        } else {
            // The first read only starts counting and returns 0.
            query = make<Query>(glGenQueries);
            running_ |= 1u << counter;
        }
        glBeginQuery(target, query);
        return total;
    }

    bool counts_samples() const { return running_ & (1u << samples_passed); }
    // Masks out the samples counter and tests whether another is running.
    bool counts_more_than_samples() const { return running_ & ~(1u << samples_passed); }

    static std::uint64_t end_query(GLenum target, GLuint query) {
        GLuint64 result = 0;
        glEndQuery(target);
        // GL_QUERY_RESULT blocks until the GPU has finished the query.
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &result);
        return result;
    }

private:
    struct Running {
        Query query;
        std::uint64_t total = 0;
    };

    // The counter is the index, so one with a query target must be below 17.
    std::array<Running, 17> counters_;
    std::uint32_t running_ = 0;
};

}  // namespace ks::gfx::gl
