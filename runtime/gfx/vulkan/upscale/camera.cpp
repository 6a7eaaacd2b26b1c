/*
 * Turns a frame's 64 camera floats into what an upscaler needs for one run. CameraHistory::step()
 * takes jitter and depth range out of the projection, removes the jitter from the view-projection,
 * and compares direction and position with the previous call. From the two view-projections it
 * builds the reprojection through inverse() and multiply(). Each call overwrites the stored state,
 * so calls must follow the game's frame order: a skipped or repeated frame number drops the
 * history.
 */
#include "gfx/vulkan/upscale/camera.h"

#include <algorithm>
#include <cmath>

namespace ks::gfx::vk {
namespace {

constexpr float off_centre_pixels = 1.15f;
// A turn of about 25.8 degrees; the limit below is 5 units of distance, squared.
constexpr double cut_cosine = 0.9;
constexpr double cut_distance_squared = 25;

double dot3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

}  // namespace

Matrix4 identity_matrix() {
    Matrix4 m{};
    for (int i = 0; i < 4; ++i)
        m[5 * i] = 1;
    return m;
}

Matrix4 multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                m[4 * r + c] += a[4 * r + k] * b[4 * k + c];
    return m;
}

std::optional<Matrix4> inverse(const Matrix4& m) {
    // Gauss-Jordan with partial pivoting.
    Matrix4 a = m, inv = identity_matrix();
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        // Taking the largest remaining entry as pivot avoids dividing by 0 while a row swap can
        // help, and limits rounding error.
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[4 * r + col]) > std::abs(a[4 * pivot + col]))
                pivot = r;
        if (a[4 * pivot + col] == 0)
            return std::nullopt;
        for (int c = 0; c < 4; ++c) {
            std::swap(a[4 * col + c], a[4 * pivot + c]);
            std::swap(inv[4 * col + c], inv[4 * pivot + c]);
        }
        const double scale = 1 / a[4 * col + col];
        for (int c = 0; c < 4; ++c) {
            a[4 * col + c] *= scale;
            inv[4 * col + c] *= scale;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == col)
                continue;
            // Saved first, because the loop below overwrites this entry.
            const double f = a[4 * r + col];
            for (int c = 0; c < 4; ++c) {
                a[4 * r + c] -= f * a[4 * col + c];
                inv[4 * r + c] -= f * inv[4 * col + c];
            }
        }
    }
    return inv;
}

Jitter projection_jitter(const CameraBlock& camera, VkExtent2D render) {
    // The factor that turns view z into clip w; 0 means no perspective divide. With w = -1 and a
    // (0, 2) entry of 0.001 the jitter is -0.001.
    const float w = camera.projection(3, 2);
    if (w == 0)
        return {};
    const Jitter jitter{camera.projection(0, 2) / w, camera.projection(1, 2) / w};
    if (std::abs(jitter.x) * float(render.width) > off_centre_pixels ||
        std::abs(jitter.y) * float(render.height) > off_centre_pixels)
        return {};
    return jitter;
}

DepthRange depth_range(const CameraBlock& camera) {
    const float p11 = camera.projection(1, 1), p22 = camera.projection(2, 2),
                p23 = camera.projection(2, 3);
    DepthRange range;
    const float half_angle = p11 > 0 ? std::atan(1 / p11) : 0.5f;
    range.tan_half_vertical = std::tan(half_angle);
    // With near 1 and far 101 the projection holds p22 = p23 = -1.01, so near = 1 and far = -1.01
    // / -0.01 = 101. A p22 of exactly -1 is an infinite far plane, for which 5000 stands in.
    float near = p22 != 0 ? p23 / p22 : 0.1f;
    float far = 5000.0f;
    if (p22 + 1 == 0) {
        if (near >= 5000.0f)
            near = 0.1f;
    } else if (near > 0) {
        far = p23 / (p22 + 1);
    }
    if (p22 + 1 != 0 && (far <= near || near <= 0)) {
        near = 0.1f;
        far = 5000.0f;
    }
    range.near = near;
    range.far = far;
    return range;
}

CameraStep CameraHistory::step(const CameraBlock& camera, VkExtent2D render,
                               std::int64_t game_frame, double seconds, bool resources_made) {
    CameraStep step;
    step.delta_seconds =
        last_seconds_ ? float(std::clamp(seconds - *last_seconds_, 0.0, 1.0)) : 1.0f / 60;
    last_seconds_ = seconds;
    step.jitter = projection_jitter(camera, render);
    step.depth = depth_range(camera);

    Matrix4 view_projection;
    for (int i = 0; i < 16; ++i)
        view_projection[i] = camera.f[32 + i];
    // Subtracting jitter times the w row shifts x / w and y / w by exactly the jitter, so two
    // still frames give equal matrices.
    for (int c = 0; c < 4; ++c) {
        view_projection[c] -= step.jitter.x * view_projection[12 + c];
        view_projection[4 + c] -= step.jitter.y * view_projection[12 + c];
    }
    const std::array<float, 3> direction{-camera.f[8], -camera.f[9], -camera.f[10]};
    const std::array<float, 3> position{camera.f[51], camera.f[55], camera.f[59]};

    if (previous_) {
        const double lengths =
            dot3(previous_->direction, previous_->direction) * dot3(direction, direction);
        // A zero-length direction has no angle, so only the distance is tested then.
        if (lengths > 0 && dot3(previous_->direction, direction) / std::sqrt(lengths) < cut_cosine)
            step.cut = true;
        else {
            double distance = 0;
            for (int i = 0; i < 3; ++i)
                distance += (double(position[i]) - previous_->position[i]) *
                            (double(position[i]) - previous_->position[i]);
            step.cut = distance > cut_distance_squared;
        }
    }
    step.reset = resources_made || !previous_ || previous_->frame != game_frame - 1 || step.cut;
    step.reprojection = identity_matrix();
    // Current clip space goes back to the world, then through the previous view-projection. A
    // singular matrix leaves the identity without a reset.
    if (!step.reset)
        if (const std::optional<Matrix4> current = inverse(view_projection))
            step.reprojection = multiply(previous_->view_projection, *current);
    // Stored after a reset too, so the next consecutive frame has something to compare with.
    previous_ = Previous{view_projection, direction, position, game_frame, seconds};
    return step;
}

}  // namespace ks::gfx::vk
