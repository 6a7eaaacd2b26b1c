// What the upscaler reads from the game's camera: the jitter of its projection, the change of the
// view since the last run (the reprojection that camera motion vectors use), whether the history
// must be dropped, and the depth range and field of view the upscalers ask for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// The game's camera constants as the frame copied them: 64 floats, rows of the view matrix in
// 0 to 15, of the projection in 16 to 31, of the view-projection in 32 to 47, and a matrix whose
// fourth column holds the camera position in 48 to 63.
struct CameraBlock {
    std::array<float, 64> f{};

    float projection(int row, int column) const { return f[16 + 4 * row + column]; }
};

// A 4 x 4 matrix of rows.
using Matrix4 = std::array<double, 16>;
Matrix4 identity_matrix();
Matrix4 multiply(const Matrix4& a, const Matrix4& b);
// The inverse; nothing when the determinant is 0.
std::optional<Matrix4> inverse(const Matrix4& m);

// The sub-pixel offset of the projection, in NDC. A shift of more than 1.15 pixels is an
// off-centre projection, not a jitter: both are 0 then.
struct Jitter {
    float x = 0, y = 0;
};
Jitter projection_jitter(const CameraBlock& camera, VkExtent2D render);

struct DepthRange {
    float near = 0.1f, far = 5000.0f;
    float tan_half_vertical = 0;  // the tangent of half the vertical field of view
};
DepthRange depth_range(const CameraBlock& camera);

// One run's view of the camera.
struct CameraStep {
    bool reset = false;      // the history is dropped
    bool cut = false;        // the camera jumped or turned
    Matrix4 reprojection{};  // current clip space to the previous frame's
    Jitter jitter;           // NDC
    float delta_seconds = 1.0f / 60;
    DepthRange depth;
};

// Kept between runs: the previous jitter-free view-projection, direction and position.
class CameraHistory {
public:
    // `resources_made`: the upscaler's images are new, so there is no history to keep.
    CameraStep step(const CameraBlock& camera, VkExtent2D render, std::int64_t game_frame,
                    double seconds, bool resources_made);

    void forget() { previous_.reset(); }

private:
    struct Previous {
        Matrix4 view_projection;
        std::array<float, 3> direction, position;
        std::int64_t frame;
        double seconds;
    };
    std::optional<Previous> previous_;
    std::optional<double> last_seconds_;
};

}  // namespace ks::gfx::vk
